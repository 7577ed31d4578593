#pragma once

#include "server_address.h"
#include "server_check.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ServerSettings;

// "Подключение к серверу": the server's address, "Проверить" that fetches the test list once and
// says what it found, and "Подключиться", which remembers the server. A certificate the system
// does not trust is shown with its fingerprint and dates, to trust for that server; a changed
// one only with a warning and "Удалить сервер", which forgets the server and what was trusted.
class ConnectionDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionDialog)

public:
    ConnectionDialog(ServerSettings& settings, const QString& address, QWidget* parent = nullptr);
    ~ConnectionDialog() override;

    // Presses "Проверить" for the address filled in.
    void check();
    // The server chosen, once "Подключиться" was pressed.
    std::optional<ServerAddress> chosen() const { return m_chosen; }
    QString resultText() const;

    // How long "Проверить" waits for an answer.
    void setCheckLimit(std::chrono::milliseconds limit) { m_limit = limit; }

Q_SIGNALS:
    // A check has said what it found.
    void checked(ServerState state);

private:
    QCoro::Task<> runCheck(quint64 run, ServerAddress server);
    void showResult(const ServerCheck& result, const ServerAddress& server);
    void showCertificate(const ServerCheck& result, const ServerAddress& server);
    void setResult(const QString& text);
    void connectToServer();

    ServerSettings& m_settings;
    QLineEdit* m_address = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_certificate = nullptr;
    QCheckBox* m_trust = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_forget = nullptr;
    quint64 m_run = 0;
    std::chrono::milliseconds m_limit{10000};
    // The fingerprint of the untrusted certificate met for this address, to pin once trusted.
    QByteArray m_offered;
    std::optional<ServerAddress> m_offeredFor;
    std::optional<ServerAddress> m_chosen;
};

// The first start: the dialog over no window, filled with the compiled-in server and checked at
// once. Gives the server chosen, or none when the teacher closed it.
std::optional<ServerAddress> askForServer(ServerSettings& settings);
