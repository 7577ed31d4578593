// The login to a server that asks for one.
#include "login_dialog.h"

#include "accessibility.h"
#include "credentials.h"
#include "helper.h"
#include "server_check.h"
#include "server_settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LoginDialog::LoginDialog(ServerSettings& settings, ServerAddress server, ExchangeAccess access,
                         QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_server(std::move(server))
    , m_access(std::move(access)) {
    const QString title = u"Вход на сервер «%1»"_s.arg(serverText(m_server));
    setWindowTitle(title);
    setAccessibleName(title);
    // Room for the title's address and a refusal on one line.
    setMinimumWidth(380);

    // Filled with whatever name the settings return for this server; when that is not empty, the
    // focus goes straight to the password further down.
    m_name = new QLineEdit(m_settings.userName(m_server), this);
    m_name->setObjectName(u"loginName"_s);
    m_name->setAccessibleName(u"Имя"_s);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"loginPassword"_s);
    m_password->setAccessibleName(u"Пароль"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_message = new QLabel(this);
    m_message->setObjectName(u"loginMessage"_s);
    m_message->setStyleSheet(u"color: #c62828;"_s);
    m_message->setWordWrap(true);
    // Some of the texts shown here come from checkSentence(); as plain text, markup characters in
    // them are displayed and not interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();
    m_remember = new QCheckBox(u"&Запомнить пароль"_s, this);
    m_remember->setAccessibleName(u"Запомнить пароль"_s);
    m_remember->setEnabled(false); // until the keyring is found
    m_noKeyring = new QLabel(u"Пароль не сохранится: нет хранилища паролей"_s, this);
    m_noKeyring->setObjectName(u"noKeyring"_s);
    m_noKeyring->setWordWrap(true);
    m_noKeyring->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_logIn = buttons->addButton(u"&Войти"_s, QDialogButtonBox::AcceptRole);
    m_logIn->setAccessibleName(u"Войти"_s);
    m_logIn->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(cancel->text().remove(u'&'));
    // The click goes to logIn() and the box's accepted signal stays unconnected, so pressing the
    // button does not close the dialog. Only tryLogin() accepts it, after the server has answered.
    connect(m_logIn, &QPushButton::clicked, this, &LoginDialog::logIn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(u"&Имя"_s, this);
    nameLabel->setBuddy(m_name);
    auto* passwordLabel = new QLabel(u"&Пароль"_s, this);
    passwordLabel->setBuddy(m_password);
    form->addRow(nameLabel, m_name);
    form->addRow(passwordLabel, m_password);
    form->addRow(QString(), m_message);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(m_remember);
    column->addWidget(m_noKeyring);
    column->addWidget(buttons);
    if (!m_name->text().isEmpty())
        m_password->setFocus();
    findKeyring(); // not awaited: it only enables the box or explains why it stays off
}

LoginDialog::~LoginDialog() = default;

QString LoginDialog::message() const {
    // isHidden() looks at the label's own flag, where isVisible() would also be false while the
    // dialog itself is not on screen.
    return m_message->isHidden() ? QString() : m_message->text();
}

QCoro::Task<> LoginDialog::findKeyring() {
    // The dialog may be deleted during the wait. The coroutine then resumes with a null pointer
    // and must return before it touches a member.
    const QPointer<LoginDialog> self(this);
    const bool available = co_await keyringAvailable();
    if (!self)
        co_return;
    m_remember->setEnabled(available);
    m_noKeyring->setVisible(!available);
    growToFit(this);
}

bool LoginDialog::plainLoginAllowed() {
    // HTTPS, this very machine, or a consent kept earlier for the server passes without a
    // question. A refusal below is not kept, so the next try asks again.
    if (m_server.secure || isLoopback(m_server) || m_settings.plainLoginAllowed(m_server))
        return true;
    const auto answer = QMessageBox::warning(
        this, u"Вход без шифрования"_s,
        u"Сервер «%1» подключён без HTTPS: имя и пароль пройдут по сети открытым текстом, и их "
        "сможет прочесть любой в этой сети. Войти всё равно?"_s.arg(serverText(m_server)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    m_settings.allowPlainLogin(m_server);
    return true;
}

void LoginDialog::logIn() {
    if (m_name->text().isEmpty()) {
        m_message->setText(u"Укажите имя"_s);
        m_message->show();
        m_name->setFocus();
        return;
    }
    // A disabled button marks a try still under way. It is tested first, so that Enter during a
    // try does not bring up the question about plain HTTP.
    if (!m_logIn->isEnabled() || !plainLoginAllowed())
        return;
    m_logIn->setEnabled(false);
    m_message->hide();
    tryLogin(++m_run, m_name->text(), m_password->text()); // not awaited: it reports here
}

// The name and password are taken by value: the texts logIn() passes are temporaries, and
// references to them would dangle after the first wait.
QCoro::Task<> LoginDialog::tryLogin(quint64 run, QString name, QString password) {
    const QPointer<LoginDialog> self(this);
    ExchangeAccess access = m_access;
    access.authorization = basicLoginValue(name, password);
    const ServerCheck check = co_await checkServer(m_server, access, m_limit);
    // The pointer is tested before m_run is read through it. An answer counts only for the latest
    // try: with m_run at 2, one that carries run 1 changes nothing.
    if (!self || self->m_run != run)
        co_return;
    m_logIn->setEnabled(true);
    // Only a test list proves the login: a 403 (a login refused over plain HTTP) is none.
    if (check.state == ServerState::Answering) {
        m_settings.setUserName(m_server, name);
        // Must be set before accept(), because MyApp reads authorization() in its handler of the
        // accepted signal.
        m_authorization = access.authorization;
        if (m_remember->isEnabled() && m_remember->isChecked()) {
            const bool kept = co_await keepPassword(m_server, name, password);
            // Storing the password is a second wait, during which the dialog may be deleted again,
            // so the earlier test does not cover the lines below.
            if (!self)
                co_return;
            Q_UNUSED(kept); // a refusal is in the log; the login holds for this run all the same
        }
        // Under WA_DeleteOnClose Qt defers the deletion to the event loop, so the object still
        // exists for the signal that follows.
        accept();
        Q_EMIT tried();
        co_return;
    }
    QString text = checkSentence(check);
    if (check.state == ServerState::LoginRefused)
        text = u"Неверное имя или пароль"_s;
    m_message->setText(text);
    m_message->show();
    growToFit(this);
    // With the old password selected, the next key typed replaces it.
    m_password->selectAll();
    m_password->setFocus();
    // After the focus, so that the field's name does not cut the refusal short.
    announce(m_message);
    Q_EMIT tried();
}
