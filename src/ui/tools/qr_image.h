#pragma once

#include <QImage>

class QString;

// The QR code of `text` (libqrencode, error correction M) as black squares on white with the
// quiet zone of four squares that readers need, each square a whole number of pixels and the
// whole at most `side` pixels across (at least one pixel a square); a null image when the text
// does not fit a QR code.
QImage qrImage(const QString& text, int side);
