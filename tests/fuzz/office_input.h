#pragma once

#include "bulk_formats.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <zlib.h>

// A fuzz input for the readers of files of questions: the first byte picks what the rest is (its
// value modulo the number of choices, so that every byte picks one), and the rest holds parts
// between NUL bytes. A zip built around mutated XML reaches the XML readers, which a mutated
// archive itself seldom does past its checksums; an input that is a zip already ("PK") is read
// as the file it is.
struct OfficeInput {
    unsigned choice = 0;
    bool isZip = false;
    QByteArray whole;
    QList<QByteArray> parts; // at least one
};

inline OfficeInput officeInput(const std::uint8_t* data, std::size_t size, unsigned choices) {
    OfficeInput input;
    input.whole = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    input.isZip = input.whole.startsWith("PK");
    input.choice = size ? data[0] % choices : 0;
    input.parts = input.whole.mid(1).split('\0');
    return input;
}

inline QByteArray part(const OfficeInput& input, qsizetype index) {
    return input.parts.value(index);
}

// A zip of the members stored as they are. The readers' own writer deflates, and zlib's
// buffers for that, made and dropped at each input, would take most of a fuzzer's time.
inline QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& members) {
    QByteArray out;
    QByteArray directory;
    const auto put = [](QByteArray& to, auto value) {
        const auto little = qToLittleEndian(value);
        to.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    const auto header = [&](QByteArray& to, const QByteArray& name, const QByteArray& data) {
        put(to, quint16(20));     // the version needed
        put(to, quint16(0x0800)); // names in UTF-8
        put(to, quint16(0));      // stored
        put(to, quint16(0));      // 00:00
        put(to, quint16(0x21));   // 1980-01-01
        put(to,
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))));
        put(to, quint32(data.size()));
        put(to, quint32(data.size()));
        put(to, quint16(name.size()));
        put(to, quint16(0));
    };
    for (const auto& [name, data] : members) {
        put(directory, quint32(0x02014b50));
        put(directory, quint16(20));
        header(directory, name, data);
        put(directory, quint16(0)); // no comment
        put(directory, quint16(0)); // disk 0
        put(directory, quint16(0));
        put(directory, quint32(0));
        put(directory, quint32(out.size()));
        directory += name;
        put(out, quint32(0x04034b50));
        header(out, name, data);
        out += name;
        out += data;
    }
    const qsizetype directoryAt = out.size();
    out += directory;
    put(out, quint32(0x06054b50));
    put(out, quint16(0));
    put(out, quint16(0));
    put(out, quint16(members.size()));
    put(out, quint16(members.size()));
    put(out, quint32(directory.size()));
    put(out, quint32(directoryAt));
    put(out, quint16(0));
    return out;
}

// What every reader promises: each problem and warning says why, and a question read has its
// text and a type.
inline void checkReading(const ReadQuestions& read) {
    for (const TextProblem& problem : read.problems) {
        if (problem.reason.isEmpty())
            __builtin_trap();
    }
    for (const DraftQuestion& draft : read.questions) {
        if (draft.fields.question.isEmpty() || draft.fields.type.isEmpty())
            __builtin_trap();
        for (const TextProblem& warning : draft.warnings) {
            if (warning.reason.isEmpty())
                __builtin_trap();
        }
    }
}
