// The dialog that finds the server and says whether it answers.
#include "connection_dialog.h"

#include "helper.h"
#include "server_settings.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSslCertificate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Asks for a server address, tests it without blocking the window, and stores the choice in the
// shared ServerSettings. A check parses the field, takes the next run number and awaits the
// answer; an answer whose number is still current reaches the result line and, for two of the
// states, the certificate block. Typing, a new check and removing the server each hide the
// certificate shown before. A fingerprint is pinned when the teacher connects with the box ticked;
// connecting itself needs no check first.
QString fingerprintText(const QByteArray& sha256) {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

// Converted to local time first, so the day can differ from the certificate's UTC one: 22:30 UTC
// on 31.12 reads 01.01 at UTC+3.
QString dateText(const QDateTime& time) {
    return time.toLocalTime().toString(u"dd.MM.yyyy"_s);
}

} // namespace

ConnectionDialog::ConnectionDialog(ServerSettings& settings, const QString& address,
                                   QWidget* parent)
    : QDialog(parent)
    , m_settings(settings) {
    setWindowTitle(u"Подключение к серверу"_s);
    setAccessibleName(u"Подключение к серверу"_s);

    m_address = new QLineEdit(address, this);
    m_address->setObjectName(u"serverAddress"_s);
    m_address->setAccessibleName(u"Адрес сервера"_s);
    m_address->setPlaceholderText(u"school.example, 192.168.1.20:8080 или https://…"_s);
    m_address->setMinimumWidth(320);
    // textEdited fires for the user's typing and not for setText. Raising m_run makes runCheck
    // drop an answer still under way, and since a dropped answer never reaches showResult, the
    // check button has to be enabled again here.
    connect(m_address, &QLineEdit::textEdited, this, [this] {
        ++m_run; // a check of the former address says nothing about this one
        m_check->setEnabled(true);
        m_connect->setEnabled(true);
        setResult({});
        m_certificate->hide();
        m_trust->hide();
        m_forget->hide();
    });

    m_result = new QLabel(this);
    m_result->setObjectName(u"checkResult"_s);
    m_result->setWordWrap(true);
    m_result->setTextFormat(Qt::PlainText);
    m_result->setFocusPolicy(Qt::TabFocus);

    m_certificate = new QLabel(this);
    m_certificate->setObjectName(u"certificate"_s);
    m_certificate->setWordWrap(true);
    m_certificate->setTextFormat(Qt::PlainText);
    m_certificate->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    m_certificate->setFocusPolicy(Qt::TabFocus);
    m_certificate->hide();
    m_trust = new QCheckBox(u"Доверять этому серверу"_s, this);
    m_trust->setAccessibleName(u"Доверять этому серверу"_s);
    m_trust->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_check = buttons->addButton(u"&Проверить"_s, QDialogButtonBox::ActionRole);
    m_check->setAccessibleName(u"Проверить"_s);
    m_connect = buttons->addButton(u"Под&ключиться"_s, QDialogButtonBox::AcceptRole);
    m_connect->setAccessibleName(u"Подключиться"_s);
    m_connect->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(cancel->text().remove(u'&'));
    m_forget = new QPushButton(u"&Удалить сервер"_s, this);
    m_forget->setAccessibleName(u"Удалить сервер"_s);
    m_forget->hide();
    // The server removed is the one the certificate was shown for, not whatever the field holds.
    // Connecting, which a changed certificate had blocked, is possible again.
    connect(m_forget, &QPushButton::clicked, this, [this] {
        if (!m_offeredFor)
            return;
        m_settings.forget(*m_offeredFor);
        m_forget->hide();
        m_certificate->hide();
        m_connect->setEnabled(true);
        setResult(u"Сервер удалён из списка; «Проверить» покажет его сертификат заново"_s);
    });
    connect(m_check, &QPushButton::clicked, this, &ConnectionDialog::check);
    connect(m_connect, &QPushButton::clicked, this, &ConnectionDialog::connectToServer);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    auto* label = new QLabel(u"&Адрес сервера"_s, this);
    label->setBuddy(m_address);
    form->addRow(label, m_address);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(m_result);
    column->addWidget(m_certificate);
    column->addWidget(m_trust);
    column->addWidget(m_forget, 0, Qt::AlignLeft);
    column->addWidget(buttons);
}

ConnectionDialog::~ConnectionDialog() = default;

QString ConnectionDialog::resultText() const {
    return m_result->text();
}

// Empty text only clears the line, with no resizing and no announcement. Otherwise the label is
// set first, so that a screen reader told of the changed name reads the new text.
void ConnectionDialog::setResult(const QString& text) {
    m_result->setText(text);
    if (text.isEmpty())
        return;
    growToFit(this);
    QAccessibleEvent event(m_result, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ConnectionDialog::check() {
    const auto parsed = parseServerEntry(m_address->text());
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        setResult(*problem);
        return;
    }
    m_check->setEnabled(false);
    m_certificate->hide();
    // Hidden before the answer comes, so that connecting during the check cannot pin a fingerprint
    // from an earlier one.
    m_trust->hide();
    m_forget->hide();
    setResult(u"Проверка…"_s);
    runCheck(++m_run, std::get<ServerAddress>(parsed)); // not awaited: it reports into the dialog
}

// The server is taken by value because the coroutine outlives the call that started it. After the
// wait the dialog may be gone, so the QPointer is tested before any member is read. Example: a
// check starts as run 1, the user types and m_run becomes 2, and the answer to run 1 is dropped.
QCoro::Task<> ConnectionDialog::runCheck(quint64 run, ServerAddress server) {
    const QPointer<ConnectionDialog> self(this);
    ExchangeAccess access{.pinnedSha256 = m_settings.pinnedCertificate(server)};
    const ServerCheck result = co_await checkServer(server, std::move(access), m_limit);
    if (!self || self->m_run != run)
        co_return;
    self->showResult(result, server);
}

void ConnectionDialog::showResult(const ServerCheck& result, const ServerAddress& server) {
    m_check->setEnabled(true);
    setResult(checkSentence(result));
    if (result.state == ServerState::Untrusted || result.state == ServerState::CertificateChanged)
        showCertificate(result, server);
    Q_EMIT checked(result.state);
}

void ConnectionDialog::showCertificate(const ServerCheck& result, const ServerAddress& server) {
    const QSslCertificate certificate(result.certificateDer, QSsl::Der);
    const QByteArray sha256 = certificate.digest(QCryptographicHash::Sha256);
    // One arg call with all five values fills the places in a single pass, so a %1 inside a
    // subject name stays as it is.
    const QString details =
        u"Сервер: %1\nСертификат выдан: %2\nДействует с %3 по %4\nSHA-256: %5"_s.arg(
            server.host, certificate.subjectDisplayName(), dateText(certificate.effectiveDate()),
            dateText(certificate.expiryDate()), fingerprintText(sha256));
    if (result.state == ServerState::CertificateChanged) {
        // A changed certificate is what an impostor on the school's network would show: there
        // is no way past it here but removing the server and adding it afresh.
        m_certificate->setText(u"Внимание: сервер показал не тот сертификат, которому вы доверяли. "
                               "Подключение невозможно. Если сертификат сменили намеренно, "
                               "сверьте его отпечаток с администратором и удалите сервер из "
                               "списка.\n"_s +
                               details);
        // Stays off through further checks; typing in the field or removing the server turns it on
        // again.
        m_connect->setEnabled(false);
        m_offeredFor = server;
        m_certificate->show();
        m_forget->show();
        growToFit(this);
        return;
    }
    m_certificate->setText(u"Система не знает этот сертификат. Сверьте отпечаток с тем, что дал "
                           "администратор сервера.\n"_s +
                           details);
    m_offered = sha256;
    m_offeredFor = server;
    // A tick given to an earlier certificate must not carry over to this one.
    m_trust->setChecked(false);
    m_certificate->show();
    m_trust->show();
    growToFit(this);
}

void ConnectionDialog::connectToServer() {
    const auto parsed = parseServerEntry(m_address->text());
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        setResult(*problem);
        m_address->setFocus();
        return;
    }
    const ServerAddress server = std::get<ServerAddress>(parsed);
    // A tick on a hidden box does not count, and the address parsed now has to equal the one the
    // fingerprint came from; otherwise the server is remembered without pinning.
    if (m_trust->isVisible() && m_trust->isChecked() && m_offeredFor == server)
        m_settings.pinCertificate(server, m_offered);
    m_settings.remember(server);
    m_chosen = server;
    accept();
}

std::optional<ServerAddress> askForServer(ServerSettings& settings) {
    ConnectionDialog dialog(settings, serverText(defaultServerAddress()));
    // Started before exec, whose event loop then lets the answer arrive. If the dialog closes
    // first, its destruction nulls the QPointer that runCheck tests.
    dialog.check();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}
