// One look at a server for the connection dialog, and the words for what requests met.
#include "server_check.h"

#include "answer_records.h"
#include "russian_plural.h"
#include "wire_keys.h"

using namespace Qt::StringLiterals;

// Rethrows the stored exception to sort it by type, so `failure` must not be null. Whatever no
// other handler takes ends as NotUnderstood.
ServerCheck stateOfFailure(std::exception_ptr failure, bool withLogin) {
    ServerCheck check;
    try {
        std::rethrow_exception(failure);
    } catch (const CertificateError& error) {
        check.state = error.pinned ? ServerState::CertificateChanged : ServerState::Untrusted;
        check.certificateDer = error.der;
    } catch (const ConnectionError& error) {
        // There is no default branch: a problem added to the enum and not listed here would leave
        // the state at NotUnderstood, the initial value of ServerCheck.
        switch (error.problem) {
        case ConnectionProblem::HostNotFound:
            check.state = ServerState::HostNotFound;
            break;
        case ConnectionProblem::Refused:
            check.state = ServerState::Refused;
            break;
        case ConnectionProblem::NoAnswer:
        case ConnectionProblem::Other:
        case ConnectionProblem::Untrusted:
            check.state = ServerState::NoAnswer;
            break;
        }
    } catch (const AccessRefused& error) {
        if (error.status == 429) {
            check.state = ServerState::LoginsHeld;
            check.retryAfterSeconds = error.retryAfterSeconds;
        } else {
            // The same refusal means a wrong login if one was sent, and a missing one otherwise.
            check.state = withLogin ? ServerState::LoginRefused : ServerState::LoginNeeded;
        }
    } catch (...) {
        check.state = ServerState::NotUnderstood;
    }
    return check;
}

// The arguments are taken by value because the coroutine goes on using them after it suspends,
// when the caller's own may be gone. A failed request does not throw to the awaiting code but
// comes back as a state.
QCoro::Task<ServerCheck> checkServer(ServerAddress server, ExchangeAccess access,
                                     std::chrono::milliseconds limit) {
    const QUrl url = endpointUrl(server, QString(wire::endpoint::tests));
    const bool withLogin = !access.authorization.isEmpty();
    std::exception_ptr failure;
    try {
        HttpAnswer answer = co_await httpGet(url, limit, access);
        requireAccess(answer, url);
        if (answer.status >= 200 && answer.status <= 299) {
            const TestList list = readTestList(answer.contentType, answer.body.take());
            if (!list.failure)
                co_return ServerCheck{.state = ServerState::Answering,
                                      .tests = list.records.size()};
        }
        // Reached both by a status outside 200 to 299 and by a body that does not read as a test
        // list.
        co_return ServerCheck{.state = ServerState::NotUnderstood};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return stateOfFailure(failure, withLogin);
}

// The words are lowercase and have no full stop, since they are set into longer sentences here and
// in SittingClient::exchange.
QString stateReason(const ServerCheck& check) {
    switch (check.state) {
    case ServerState::Answering:
        return u"сервер отвечает"_s;
    case ServerState::HostNotFound:
        return u"сервер не найден"_s;
    case ServerState::Refused:
        return u"соединение отклонено"_s;
    case ServerState::NoAnswer:
        return u"сервер не отвечает"_s;
    case ServerState::LoginNeeded:
        return u"нужен вход"_s;
    case ServerState::LoginRefused:
        return u"неверное имя или пароль"_s;
    case ServerState::LoginsHeld:
        if (check.retryAfterSeconds) {
            // Rounds up to whole minutes: 60 seconds give 119 / 60 = 1, 61 give 120 / 60 = 2. Zero
            // seconds would give 0, which max raises to 1.
            const int minutes = std::max(1, (*check.retryAfterSeconds + 59) / 60);
            return u"слишком много попыток входа, повторите через %1"_s.arg(
                countOf(minutes, Noun::Minute, NounCase::Accusative));
        }
        return u"слишком много попыток входа, повторите позже"_s;
    case ServerState::Untrusted:
        return u"сертификат не подтверждён"_s;
    case ServerState::CertificateChanged:
        return u"сертификат сервера сменился"_s;
    case ServerState::NotUnderstood:
        return u"ответ не похож на список тестов"_s;
    }
    return {};
}

QString checkSentence(const ServerCheck& check) {
    if (check.state == ServerState::Answering)
        return u"Сервер отвечает: "_s + countOf(check.tests, Noun::Test);
    // first(1) needs at least one character, so a new state must get its words in stateReason
    // before it can come here.
    const QString reason = stateReason(check);
    return reason.first(1).toUpper() + reason.sliced(1);
}

QString connectionLine(const ServerAddress& server, const ServerCheck& check) {
    // Both values go in with one arg call, so a percent sign in the server's text is not taken for
    // a place marker.
    return u"Нет связи с сервером %1: %2. F5 — повторить."_s.arg(serverText(server),
                                                                 stateReason(check));
}
