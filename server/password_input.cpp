/*
 * Reads a new password from a script's standard input or from the terminal, and checks it before
 * handing it on. ask() joins the prompt, the silenced echo and readLine(); readNewPassword()
 * compares the two entries and then applies the same tests of emptiness, length and UTF-8 to both
 * sources.
 */
#include "password_input.h"

#include <QStringDecoder>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int maxPasswordBytes = 1024;

// One line of stdin without its line end; nothing at the end of input.
std::optional<QByteArray> readLine() {
    // Room for 1024 bytes, a line end and the closing NUL. A longer line comes back as 1025 bytes,
    // which readNewPassword() refuses by its size.
    char buffer[maxPasswordBytes + 2] = {};
    if (!std::fgets(buffer, sizeof buffer, stdin))
        return std::nullopt;
    QByteArray line(buffer);
    std::memset(buffer, 0, sizeof buffer);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Echo off for the life of this object, the terminal as it was afterwards.
class EchoOff final {
public:
    EchoOff() {
        m_on = ::tcgetattr(STDIN_FILENO, &m_saved) == 0;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // m_on stays true only if both calls worked, so the destructor restores nothing but
        // settings that were really read and changed.
        m_on = m_on && ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_on)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool on() const { return m_on; }

private:
    termios m_saved = {};
    bool m_on = false;
};

std::optional<QByteArray> ask(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const EchoOff quiet;
    // Without control of the echo nothing is read, so the password does not appear on the screen.
    if (!quiet.on())
        return std::nullopt;
    std::optional<QByteArray> line = readLine();
    // The Enter that ended the line was not echoed either.
    std::fputs("\n", stderr);
    return line;
}

} // namespace

std::optional<QString> readNewPassword(bool fromStdin, QString* error) {
    std::optional<QByteArray> password;
    if (fromStdin) {
        password = readLine();
    } else {
        if (!::isatty(STDIN_FILENO)) {
            *error = u"no terminal to ask the password on; give it with --password-stdin"_s;
            return std::nullopt;
        }
        password = ask("New password: ");
        const std::optional<QByteArray> again = password ? ask("The same again: ") : std::nullopt;
        // A second entry that could not be read counts as different.
        if (password && again != password) {
            *error = u"the two passwords differ; nothing changed"_s;
            return std::nullopt;
        }
    }
    if (!password || password->isEmpty()) {
        *error = u"no password given; nothing changed"_s;
        return std::nullopt;
    }
    if (password->size() > maxPasswordBytes) {
        *error = u"a password is at most %1 bytes; nothing changed"_s.arg(maxPasswordBytes);
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError() has to be asked after it.
    QString text = utf8(*password);
    if (utf8.hasError()) {
        *error = u"the password is not UTF-8; nothing changed"_s;
        return std::nullopt;
    }
    return text;
}
