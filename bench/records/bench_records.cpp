// Answer bytes to records with simdjson, against two baselines on the same bytes in the same
// run: QJsonDocument::fromJson alone (what reading took before) and simdjson's own parse alone
// (what no reading of these bytes can go below). For the test list and for the grade rows.
#include "answer_records.h"
#include "data.h"
#include "memory_trim.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <simdjson.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray contentType = "application/json; charset=utf-8";

QByteArray testListAnswer(int count) {
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body +=
            u"{\"testName\":\"Контрольная работа "
            u"%1\",\"tableName\":\"test_%1\",\"score_for_5\":\"18\","
            "\"score_for_4\":\"14\",\"score_for_3\":\"10\",\"score_for_2\":\"5\",\"class\":\"7Б\","
            "\"author\":\"Мария Ивановна Петрова\"}"_s.arg(i)
                .toUtf8();
    }
    return body + ']';
}

// A district's grades: 20 000 pupils in 400 classes, 60 tests, grades 2 to 5.
QByteArray gradeRowsAnswer(int count) {
    QByteArray body = "[";
    body.reserve(qsizetype(count) * 110);
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += u"{\"user\":\"Ученик %1\",\"class\":\"%2%3\",\"testName\":\"Контрольная работа "
                u"%4\",\"grade\":\"%5\"}"_s.arg(i % 20000)
                    .arg(1 + i % 11)
                    .arg(QChar(u'А' + (i / 11) % 4))
                    .arg(i % 60)
                    .arg(2 + i % 4)
                    .toUtf8();
    }
    return body + ']';
}

QByteArray answerOf(const benchmark::State& state) {
    const int count = int(state.range(0));
    // One answer per size and kind, built once for all the benchmarks that read it.
    static std::map<int, QByteArray> answers;
    auto it = answers.find(count);
    if (it == answers.end())
        it =
            answers
                .emplace(count, count >= 1'000'000 ? gradeRowsAnswer(count) : testListAnswer(count))
                .first;
    return it->second;
}

// The measured work of each side, records and document both built and dropped, kept out of
// line so that `valgrind --tool=callgrind --toggle-collect=` can count each alone.
[[gnu::noinline]] qsizetype readRecords(const QByteArray& body) {
    if (body.startsWith("[{\"user\""))
        return readGradeRows(contentType, body).size();
    return readTestList(contentType, body).records.size();
}

[[gnu::noinline]] qsizetype fromJsonAlone(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.array().size();
}

[[gnu::noinline]] qsizetype simdjsonAlone(const QByteArray& body) {
    simdjson::dom::parser parser;
    simdjson::dom::array array;
    // The answer's own bytes, as the client reads them: its buffer has room for the padding.
    if (parser.parse(body.constData(), size_t(body.size()), false).get(array))
        return -1;
    return qsizetype(array.size());
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Also counts the page faults of a reading: on a virtual machine, touching fresh memory can cost
// more than the parsing itself, so the figure explains a time that the instructions do not.
template <qsizetype (*read)(const QByteArray&)> void measure(benchmark::State& state) {
    QByteArray body = answerOf(state);
    body.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    const long faultsBefore = minorFaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(read(body));
    state.counters["faults"] = benchmark::Counter(double(minorFaults() - faultsBefore),
                                                  benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * body.size());
}

// Prints, after the table, each size's CPU time against both baselines (CPU time, so that
// other work on the machine does not tilt the ratios).
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the median stands for the size; without, the one run does.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            m_times[run.run_name.function_name][run.run_name.args] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto& records = m_times["records"];
        for (const auto& [size, time] : records) {
            const double qt = m_times["fromJsonAlone"][size];
            const double simd = m_times["simdjsonAlone"][size];
            std::printf("%s rows: records %.2f ms, fromJson alone %.2f ms (ratio %.3f), "
                        "simdjson parse alone %.2f ms (ratio %.2f)\n",
                        size.c_str(), time, qt, time / qt, simd, time / simd);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> m_times;
};

} // namespace

BENCHMARK(measure<fromJsonAlone>)
    ->Name("fromJsonAlone")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(measure<simdjsonAlone>)
    ->Name("simdjsonAlone")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(measure<readRecords>)
    ->Name("records")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

namespace {

// The resident memory of this process, now and at its peak since the last reset.
qint64 residentBytes(const char* field) {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toLongLong() *
                   1024;
    }
    return -1;
}

void resetPeak() {
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// A 200 MiB grades answer read as the client reads it (the body moved in and freed as it goes),
// then replaced by a list of two rows: the peak above the resting process while it decodes, and
// what stays once it is replaced and the freed memory handed back.
int measureMemory() {
    QByteArray body = gradeRowsAnswer(1);
    const int rows = int(200.0 * 1024 * 1024 / body.size());
    body = gradeRowsAnswer(rows);
    body.squeeze();
    const double mib = 1024.0 * 1024.0;
    trimFreedMemory();
    const qint64 answer = body.size();
    const qint64 rest = residentBytes("VmRSS:") - answer;
    resetPeak();
    QList<GradeRowTexts> shown = readGradeRows(contentType, std::move(body));
    const qint64 peak = residentBytes("VmHWM:") - rest;
    const qint64 onShow = residentBytes("VmRSS:") - rest;
    const qsizetype count = shown.size();
    shown = readGradeRows(contentType, gradeRowsAnswer(2));
    trimFreedMemory();
    const qint64 after = residentBytes("VmRSS:") - rest;
    std::printf("grades answer of %.0f MiB, %lld rows: peak %.0f MiB above rest while decoded "
                "(%.2f× the answer, target < 6×), %.0f MiB with its rows held, %.1f MiB once "
                "replaced by %lld rows (target < 100 MiB)\n",
                answer / mib, static_cast<long long>(count), peak / mib, double(peak) / answer,
                onShow / mib, after / mib, static_cast<long long>(shown.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    keepLargeBlocksApart(); // as the client's AppLogic sets the allocator
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0)
        return measureMemory();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
