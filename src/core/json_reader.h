#pragma once

// The core's own JSON reader, simdjson's DOM, for json_answer and answer_records only:
// simdjson is linked privately, so no header outside the core includes this one.

#include <QByteArray>
#include <optional>
#include <simdjson.h>

// Parses UTF-8 text into `parser`'s document; the text may be freed afterwards, the strings
// live in the document. Throws DecodeError when the text is not JSON. No value where simdjson
// refuses what the JSON grammar allows and Qt's reader takes (a number past 64 bits, an
// unescaped control character, a lone surrogate escape): readQtJson gives the verdict then.
std::optional<simdjson::dom::element> readJson(simdjson::dom::parser& parser, QByteArray& text);

class QJsonValue;
// Qt's reader, for the answers that readJson leaves to it. Throws DecodeError when not JSON.
QJsonValue readQtJson(const QByteArray& text);
