/*
 * Checks a name and password by binding to an LDAP directory as that user, then derives a role
 * from group membership. checkDirectoryLogin builds the DN with userDn, connects, binds and asks
 * isMember over the same connection, so the group questions run with the user's own rights. A
 * wrong name or password ends in Rejected, a directory that cannot answer in Unavailable. Nothing
 * is kept between calls: each opens its own connection, which closes on return.
 */
#include "directory_login.h"

#include "access_rules.h"

#include <ldap.h>
#include <memory>
#include <optional>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

// A directory that does not answer within these is taken as down.
constexpr int connectTimeoutSeconds = 3;
// The LDAP calls here are synchronous, so the calling thread may wait this long at each step.
constexpr int answerTimeoutSeconds = 5;

struct LdapCloser {
    void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using Connection = std::unique_ptr<LDAP, LdapCloser>;

DirectoryVerdict unavailable(int code) {
    return {DirectoryVerdict::Outcome::Unavailable, {}, QString::fromUtf8(ldap_err2string(code))};
}

// Results that say the name or the password is wrong, not the directory.
bool refusesTheUser(int code) {
    return code == LDAP_INVALID_CREDENTIALS || code == LDAP_INVALID_DN_SYNTAX ||
           code == LDAP_UNWILLING_TO_PERFORM || code == LDAP_NO_SUCH_OBJECT ||
           code == LDAP_INAPPROPRIATE_AUTH;
}

int connect(const DirectoryOptions& options, Connection* connection) {
    LDAP* ld = nullptr;
    int code = ldap_initialize(&ld, options.url.toUtf8().constData());
    if (code != LDAP_SUCCESS)
        return code;
    // Owned from here on, so the handle is freed also when StartTLS fails below.
    connection->reset(ld);
    const int version = LDAP_VERSION3;
    timeval connectTimeout{connectTimeoutSeconds, 0};
    timeval answerTimeout{answerTimeoutSeconds, 0};
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connectTimeout);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &answerTimeout);
    // Otherwise the library would follow referrals to other servers by itself.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // StartTLS has to precede the bind, which carries the password; when it fails the login stops
    // instead of going on unencrypted.
    if (options.startTls && (code = ldap_start_tls_s(ld, nullptr, nullptr)) != LDAP_SUCCESS)
        return code;
    return LDAP_SUCCESS;
}

// Whether the user's DN is a member of the group; nothing when the directory cannot tell.
std::optional<bool> isMember(LDAP* ld, const QString& group, const QByteArray& dn, int* code) {
    berval value{ber_len_t(dn.size()), const_cast<char*>(dn.constData())};
    *code = ldap_compare_ext_s(ld, group.toUtf8().constData(), "member", &value, nullptr, nullptr);
    // A compare reports its answer as a result code, so LDAP_SUCCESS is not the yes here.
    if (*code == LDAP_COMPARE_TRUE)
        return true;
    // A group the user may not read, or that does not exist, holds nobody as far as roles go.
    if (*code == LDAP_COMPARE_FALSE || *code == LDAP_NO_SUCH_OBJECT ||
        *code == LDAP_INSUFFICIENT_ACCESS || *code == LDAP_NO_SUCH_ATTRIBUTE ||
        *code == LDAP_UNDEFINED_TYPE)
        return false;
    return std::nullopt;
}

// The number of RDNs in a DN as the library reads it; nothing when it is not one.
std::optional<int> rdnCount(const QByteArray& dn) {
    LDAPDN parsed = nullptr;
    if (ldap_str2dn(dn.constData(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS)
        return std::nullopt;
    int count = 0;
    // The parsed DN is an array of RDNs ended by a null pointer.
    while (parsed && parsed[count])
        ++count;
    ldap_dnfree(parsed);
    return count;
}

} // namespace

QString escapedDnValue(QStringView value) {
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const bool special = QStringView(u",+\"\\<>;=").contains(c) ||
                             (i == 0 && (c == u'#' || c == u' ')) ||
                             (i == value.size() - 1 && c == u' ');
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            escaped += u"\\%1"_s.arg(uint(c.unicode()), 2, 16, QChar(u'0'));
        else if (special)
            escaped += u'\\' + QString(c);
        else
            escaped += c;
    }
    return escaped;
}

QString userDn(const QString& dnTemplate, const QString& name) {
    const QString dn = QString(dnTemplate).replace(u"%s"_s, escapedDnValue(name));
    const std::optional<int> parts = rdnCount(dn.toUtf8());
    // The name must not change the DN's structure: with "uid=%s,dc=school" the result has to have
    // two RDNs as well. A template that is no DN itself gives an empty string for every name.
    return parts && parts == rdnCount(dnTemplate.toUtf8()) ? dn : QString();
}

DirectoryVerdict checkDirectoryLogin(const DirectoryOptions& options, const QString& name,
                                     const QString& password) {
    using Outcome = DirectoryVerdict::Outcome;
    const QByteArray dn = userDn(options.userDnTemplate, name).toUtf8();
    // An empty password must not reach the bind: LDAP treats a simple bind with a DN and no
    // password as unauthenticated, and a server may answer it with success.
    if (password.isEmpty() || name.isEmpty() || dn.isEmpty())
        return {Outcome::Rejected};
    Connection connection;
    if (const int code = connect(options, &connection); code != LDAP_SUCCESS)
        return unavailable(code);
    QByteArray secret = password.toUtf8();
    berval credentials{ber_len_t(secret.size()), secret.data()};
    const int bound = ldap_sasl_bind_s(connection.get(), dn.constData(), LDAP_SASL_SIMPLE,
                                       &credentials, nullptr, nullptr, nullptr);
    // Wiped before the result is looked at, so that every return below leaves this copy cleared.
    sodium_memzero(secret.data(), size_t(secret.size()));
    if (refusesTheUser(bound))
        return {Outcome::Rejected};
    if (bound != LDAP_SUCCESS)
        return unavailable(bound);
    // The order decides: a member of both groups becomes an admin.
    for (const auto& [group, role] :
         {std::pair{options.adminGroup, adminRole}, {options.viewerGroup, viewerRole}}) {
        if (group.isEmpty())
            continue;
        int code = LDAP_SUCCESS;
        const std::optional<bool> member = isMember(connection.get(), group, dn, &code);
        // Taking no answer for a no would give a member of viewerGroup the teacher's role.
        if (!member)
            return unavailable(code);
        if (*member)
            return {Outcome::Accepted, role};
    }
    return {Outcome::Accepted, teacherRole};
}
