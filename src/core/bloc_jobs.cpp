// The AppLogic side of the sequence engine: the jobs it owns, the journal that keeps the
// unfinished ones, and the checked requests and whole reads the jobs are made of.
#include "answer_records.h"
#include "bloc.h"
#include "errors.h"
#include "job_journal.h"
#include "refusal_text.h"
#include "sequence_job.h"
#include "server_check.h"
#include "sitting_client.h"
#include "wire_keys.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

QString serverKey(const ServerAddress& server) {
    return server.host + u':' + QString::number(server.port);
}

// A read for a job counts only with a success status: an error page is no list.
void requireSuccess(const HttpAnswer& answer) {
    if (answer.status < 200 || answer.status > 299)
        throw RequestError("status " + std::to_string(answer.status));
}

// The server's reason for a refusal, when its body is a line a teacher can read.
QString refusalReason(HttpAnswer& answer) {
    if (answer.body.size() > 4096) // a page, not a reason
        return {};
    try {
        return refusalText(answer.contentType, answer.body.take());
    } catch (const RequestError&) {
        return {}; // a coding that fails leaves the status's own words
    }
}

} // namespace

void AppLogic::keepJournalAt(const QString& path) {
    m_journal = std::make_unique<JobJournal>(path);
    m_journalSoon = new QTimer(this);
    m_journalSoon->setSingleShot(true);
    m_journalSoon->setInterval(200);
    connect(m_journalSoon, &QTimer::timeout, this, &AppLogic::writeJournal);
    // Plans of other servers stay in the file as they are; those of this one become jobs that
    // wait for the teacher to start them again.
    for (SequencePlan& plan : m_journal->read()) {
        if (plan.server == serverKey(m_server)) {
            SequenceJob* job = adoptJob(std::move(plan));
            Q_EMIT jobAdded(job);
        } else {
            m_foreignPlans.append(std::move(plan));
        }
    }
}

SequenceJob* AppLogic::startJob(SequencePlan plan) {
    plan.server = serverKey(m_server);
    SequenceJob* job = adoptJob(std::move(plan));
    writeJournal();
    Q_EMIT jobAdded(job);
    job->start();
    return job;
}

SequenceJob* AppLogic::adoptJob(SequencePlan plan) {
    auto* job = new SequenceJob(*this, std::move(plan), this);
    m_jobs.append(job);
    connect(job, &SequenceJob::changed, this, [this](bool urgent) {
        // A fact a request is about to rely on is on disk before the request goes; progress
        // alone a moment later, as a resumed job reads the server again anyway.
        if (urgent)
            writeJournal();
        else if (m_journalSoon && !m_journalSoon->isActive())
            m_journalSoon->start();
    });
    connect(job, &SequenceJob::failed, this, [this, job] {
        // A read that stopped is no change left half-way: the screen that wanted it may ask
        // again, with a new job.
        if (!changesServer(job->plan())) {
            m_jobs.removeOne(job);
            job->deleteLater();
            return;
        }
        writeJournal();
    });
    connect(job, &SequenceJob::finished, this, [this, job] { jobFinished(job); });
    return job;
}

void AppLogic::jobFinished(SequenceJob* job) {
    m_jobs.removeOne(job);
    writeJournal();
    const SequencePlan& plan = job->plan();
    if (plan.refresh == SequencePlan::Refresh::Tests)
        getTopTestData(); // not awaited: the tests screen shows the broadcast
    else if (plan.refresh == SequencePlan::Refresh::Questions && m_currentTest &&
             m_currentTest->tableName == plan.refreshTable)
        getFullTestData(plan.refreshTable); // not awaited: the questions screen shows it
    job->deleteLater();
}

void AppLogic::discardJob(SequenceJob* job) {
    if (job->state() == SequenceJob::State::Running || !m_jobs.removeOne(job))
        return;
    writeJournal();
    job->deleteLater();
}

int AppLogic::operationsUnderWay() const {
    const auto running = std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const SequenceJob* job) {
        return job->state() == SequenceJob::State::Running;
    });
    // The sittings' client, a child made at its first use, counts its own requests.
    const auto* sittings = findChild<SittingClient*>(QString(), Qt::FindDirectChildrenOnly);
    return *m_underWay + int(running) + (sittings ? sittings->underWay() : 0);
}

QList<SequenceJob*> AppLogic::unfinishedJobs() const {
    QList<SequenceJob*> changes;
    std::ranges::copy_if(m_jobs, std::back_inserter(changes),
                         [](const SequenceJob* job) { return changesServer(job->plan()); });
    return changes;
}

void AppLogic::writeJournal() {
    if (!m_journal)
        return;
    m_journalSoon->stop();
    QList<SequencePlan> plans = m_foreignPlans;
    for (const SequenceJob* job : std::as_const(m_jobs)) {
        if (job->unfinished() && changesServer(job->plan()))
            plans.append(job->plan());
    }
    m_journal->write(plans);
}

QString AppLogic::unansweredReason(std::exception_ptr failure) const {
    // A connection refused or a host not found is said as such: the teacher can tell a server
    // that is down from one that is slow.
    const ServerCheck check = stateOfFailure(failure, false);
    if (check.state == ServerState::Refused || check.state == ServerState::HostNotFound)
        return u"нет связи с сервером %1: %2"_s.arg(serverText(m_server), stateReason(check));
    return u"сервер не ответил"_s;
}

QCoro::Task<PostOutcome> AppLogic::postChecked(QString endpoint, FormFields form) {
    std::exception_ptr failure;
    try {
        HttpAnswer answer = co_await httpPost(endpointUrl(m_server, endpoint), encodeFormBody(form),
                                              m_jobRequestLimit, m_access);
        if (answer.status >= 200 && answer.status <= 299)
            co_return PostOutcome{.status = answer.status};
        qWarning("%s refused: status %d", qPrintable(endpoint), answer.status);
        co_return PostOutcome{.status = answer.status, .reason = refusalReason(answer)};
    } catch (const std::exception& error) {
        qWarning("%s failed: %s", qPrintable(endpoint), error.what());
        failure = std::current_exception();
    }
    co_return PostOutcome{.unanswered = unansweredReason(failure)};
}

QCoro::Task<std::optional<QList<Test>>> AppLogic::readTestsAside(QString* unanswered) {
    try {
        HttpAnswer answer = co_await httpGet(endpointUrl(m_server, QString(wire::endpoint::tests)),
                                             m_jobRequestLimit, m_access);
        requireSuccess(answer);
        TestList decoded = readTestList(answer.contentType, answer.body.take());
        if (decoded.failure)
            std::rethrow_exception(decoded.failure);
        co_return std::move(decoded.records);
    } catch (const std::exception& error) {
        qWarning("reading the test list failed: %s", error.what());
        if (unanswered)
            *unanswered = unansweredReason(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<Question>>> AppLogic::readQuestionsAside(QString tableName,
                                                                         QString* unanswered) {
    try {
        const FormFields form{{QString(wire::tableName), tableName}};
        HttpAnswer answer =
            co_await httpPost(endpointUrl(m_server, QString(wire::endpoint::questions)),
                              encodeFormBody(form), m_jobRequestLimit, m_access);
        requireSuccess(answer);
        QuestionList decoded = readQuestionList(answer.contentType, answer.body.take());
        if (decoded.failure)
            std::rethrow_exception(decoded.failure);
        co_return std::move(decoded.records);
    } catch (const std::exception& error) {
        qWarning("reading the questions of %s failed: %s", qPrintable(tableName), error.what());
        if (unanswered)
            *unanswered = unansweredReason(std::current_exception());
    }
    co_return std::nullopt;
}
