#pragma once

#include "records.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// Reads a UTF-8 CSV file (RFC 4180 quoting, header "user,class,testName,grade") into grade rows.
// A malformed file gives nothing, and *error names its first bad line.
std::optional<QList<GradeRow>> parseGradesCsv(QByteArrayView data, QString* error);
