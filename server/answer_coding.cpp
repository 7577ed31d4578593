// The server's side of content codings: reading what a request accepts, and gzip by zlib.
#include "answer_coding.h"

#include <QList>
#include <zlib.h>

namespace {

// The weight of one element of the list ("gzip;q=0.5"), 1 without one; a malformed weight
// counts as 0, so that nothing the client may not take is sent.
double weight(QByteArrayView element) {
    const qsizetype semicolon = element.indexOf(';');
    if (semicolon < 0)
        return 1;
    for (QByteArrayView parameter : element.sliced(semicolon + 1).toByteArray().split(';')) {
        parameter = parameter.trimmed();
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
            parameter[1] != '=')
            continue;
        bool ok = false;
        const double q = parameter.sliced(2).trimmed().toDouble(&ok);
        return ok && q >= 0 && q <= 1 ? q : 0;
    }
    return 1;
}

} // namespace

bool acceptsGzip(QByteArrayView acceptEncoding) {
    // A coding named outright overrules "*", whichever comes first.
    double named = -1;
    double any = -1;
    for (const QByteArray& element : acceptEncoding.toByteArray().split(',')) {
        const QByteArray trimmed = element.trimmed();
        const qsizetype semicolon = trimmed.indexOf(';');
        const QByteArray coding =
            (semicolon < 0 ? trimmed : trimmed.first(semicolon)).trimmed().toLower();
        if (coding == "gzip" || coding == "x-gzip")
            named = qMax(named, weight(trimmed));
        else if (coding == "*")
            any = weight(trimmed);
    }
    return (named >= 0 ? named : any) > 0;
}

QByteArray gzipped(QByteArrayView body, GzipEffort effort) {
    z_stream stream{};
    // 15 + 16: a window of 32 KiB inside a gzip header and trailer.
    if (deflateInit2(&stream, effort == GzipEffort::Kept ? Z_DEFAULT_COMPRESSION : 1, Z_DEFLATED,
                     15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("zlib could not start a gzip stream");
    // Written in pieces rather than into a block of deflateBound's size, which would hold as much
    // again as the body for as long as the answer is kept.
    QByteArray coded;
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    qsizetype at = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (stream.avail_in == 0 && at < body.size()) {
            const qsizetype take = qMin<qsizetype>(body.size() - at, 64 * 1024 * 1024);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
            stream.avail_in = uInt(take);
            at += take;
        }
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = uInt(piece.size());
        result = deflate(&stream, at < body.size() ? Z_NO_FLUSH : Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            qFatal("zlib could not write a gzip stream");
        coded.append(piece.constData(), piece.size() - qsizetype(stream.avail_out));
    }
    deflateEnd(&stream);
    return coded;
}
