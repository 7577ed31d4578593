// Answer bytes to Test records, against QJsonDocument::fromJson alone on the
// same bytes: what reading the test list costs beyond parsing its JSON.
#include "data.h"
#include "json_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <benchmark/benchmark.h>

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

// The measured work of each side, records and document both built and dropped,
// kept out of line so that `valgrind --tool=callgrind --toggle-collect=` can
// count the instructions of each alone.
[[gnu::noinline]] qsizetype readTestRecords(const QByteArray& body) {
    const QJsonArray elements = decodeJsonAnswer(contentType, body).toArray();
    QList<Test> tests;
    tests.reserve(elements.size());
    for (const QJsonValue& element : elements)
        tests.append(testFromJson(element));
    return tests.size();
}

[[gnu::noinline]] qsizetype parseDocumentOnly(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.array().size();
}

void answerToRecords(benchmark::State& state) {
    const QByteArray body = testListAnswer(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readTestRecords(body));
    state.SetBytesProcessed(state.iterations() * body.size());
}

void parseOnly(benchmark::State& state) {
    const QByteArray body = testListAnswer(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseDocumentOnly(body));
    state.SetBytesProcessed(state.iterations() * body.size());
}

// Prints, after the table, each size's CPU time against the parse-only baseline
// (CPU time, so that other work on the machine does not tilt the ratio).
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the median stands for the size; without, the one run does.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const bool baseline = run.run_name.function_name == "parseOnly";
            (baseline ? m_baseline : m_records)[run.run_name.args] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [size, records] : m_records) {
            if (const auto it = m_baseline.find(size); it != m_baseline.end())
                std::printf("%s tests: records %.2f ms, fromJson alone %.2f ms, ratio %.2f\n",
                            size.c_str(), records, it->second, records / it->second);
        }
    }

private:
    std::map<std::string, double> m_records;
    std::map<std::string, double> m_baseline;
};

} // namespace

BENCHMARK(parseOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(answerToRecords)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
