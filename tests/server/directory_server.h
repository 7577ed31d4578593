#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Debian's slapd as a school's directory for a test: its own folder, database and ports on
// 127.0.0.1 (plain LDAP with StartTLS, and LDAPS), the people of people.ldif in it. The
// certificate it presents is for 127.0.0.1, in certificatePath().
class DirectoryServer final {
    Q_DISABLE_COPY_MOVE(DirectoryServer)

public:
    DirectoryServer() = default;
    ~DirectoryServer() { stop(); }

    // Makes the folder and starts slapd; false and *error when it cannot.
    bool start(const QString& ldif, QString* error);
    void stop();

    QString ldapUrl() const { return u"ldap://127.0.0.1:%1"_qs.arg(m_port); }
    QString ldapsUrl() const { return u"ldaps://127.0.0.1:%1"_qs.arg(m_tlsPort); }
    QString certificatePath() const { return m_dir.filePath(u"directory.crt"_qs); }

private:
    bool startSlapd(QString* error);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_slapd;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};
