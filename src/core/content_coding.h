#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <string>

// The content codings the client undoes (gzip, deflate, br, zstd), each as a decoder that takes the
// coded body piece by piece, as it arrives, and hands on what it decodes in pieces of bounded size:
// whoever takes them can stop a body that inflates past a limit before it fills memory.
class ContentDecoder {
public:
    // Takes one decoded piece; false stops the decoding.
    using Sink = std::function<bool(QByteArrayView decoded)>;

    virtual ~ContentDecoder() = default;
    // false when the bytes are not of the coding (why in failure()) or when the sink stopped.
    virtual bool decode(QByteArrayView coded, const Sink& sink) = 0;
    // The coded bytes so far end where the coding does: a body cut short is not.
    virtual bool atEnd() const = 0;
    const std::string& failure() const { return m_failure; }

protected:
    bool fail(std::string reason);

private:
    std::string m_failure;
};

// A decoder for a Content-Encoding value naming one coding (case aside), or nullptr for one the
// client does not know; "identity" needs no decoder, and is not asked for here.
std::unique_ptr<ContentDecoder> contentDecoder(QByteArrayView coding);

// The codings a request offers: the value of its Accept-Encoding header.
QByteArray acceptedContentCodings();
