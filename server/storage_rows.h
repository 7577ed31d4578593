/*
 * Turns the rows of a query into records whose members are all text, the nth selected column going
 * into the nth member pointer. The bodies stand in a header because each file that uses these
 * templates instantiates them for its own record.
 */
#pragma once

// Storage's reading of rows into records by a table of columns, for the files that implement
// Storage; not for its users.
#include "storage.h"

#include <QSqlQuery>

template <typename Record, std::size_t N>
std::optional<QList<Record>> Storage::fetchAll(const QString& sql, const QVariantList& values,
                                               QString Record::*const (&columns)[N]) {
    QSqlQuery* query = statement(sql);
    if (!run(query, values))
        return std::nullopt;
    QList<Record> rows;
    while (query->next()) {
        Record record;
        for (std::size_t i = 0; i < N; ++i)
            record.*columns[i] = query->value(int(i)).toString();
        rows.append(std::move(record));
    }
    // next() returns false both after the last row and on an error, so the error is looked at
    // before a shortened list could pass for a complete one.
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid()) {
        failed(error);
        return std::nullopt;
    }
    return rows;
}

// For reads outside a transaction; inside one, fetchAll is called directly, since a retry has to
// repeat the transaction as a whole.
template <typename Record, std::size_t N>
std::optional<QList<Record>> Storage::readAll(const QString& sql, const QVariantList& values,
                                              QString Record::*const (&columns)[N]) {
    std::optional<QList<Record>> records;
    withRetries([&] {
        records = fetchAll(sql, values, columns);
        return records.has_value();
    });
    return records;
}
