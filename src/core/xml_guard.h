#pragma once

#include <QXmlStreamReader>

// The next token of a document's XML, or none when a DTD comes: office documents declare none,
// and its entities are how a billion-laughs file blows up its reader.
inline bool nextSafeToken(QXmlStreamReader& xml) {
    xml.readNext();
    if (xml.tokenType() == QXmlStreamReader::DTD) {
        xml.raiseError(QStringLiteral("DTD"));
        return false;
    }
    return !xml.atEnd() && !xml.hasError();
}
