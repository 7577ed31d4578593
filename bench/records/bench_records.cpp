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

QByteArray testListAnswer(int count)
{
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += u"{\"testName\":\"Контрольная работа %1\",\"tableName\":\"test_%1\",\"score_for_5\":\"18\","
                "\"score_for_4\":\"14\",\"score_for_3\":\"10\",\"score_for_2\":\"5\",\"class\":\"7Б\","
                "\"author\":\"Мария Ивановна Петрова\"}"_s.arg(i).toUtf8();
    }
    return body + ']';
}

void answerToRecords(benchmark::State& state)
{
    const QByteArray body = testListAnswer(int(state.range(0)));
    for (auto _ : state) {
        const QJsonArray elements = decodeJsonAnswer(contentType, body).toArray();
        QList<Test> tests;
        tests.reserve(elements.size());
        for (const QJsonValue& element : elements)
            tests.append(testFromJson(element));
        benchmark::DoNotOptimize(tests.data());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

void parseOnly(benchmark::State& state)
{
    const QByteArray body = testListAnswer(int(state.range(0)));
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        benchmark::DoNotOptimize(document.isArray());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

// Prints, after the table, each size's CPU time against the parse-only baseline
// (CPU time, so that other work on the machine does not tilt the ratio).
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const std::string size = name.substr(name.find('/') + 1);
            (name.starts_with("parseOnly") ? m_baseline : m_records)[size] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [size, records] : m_records) {
            if (const auto it = m_baseline.find(size); it != m_baseline.end())
                std::printf("%s tests: records %.2f ms, fromJson alone %.2f ms, ratio %.2f\n", size.c_str(),
                            records, it->second, records / it->second);
        }
    }

private:
    std::map<std::string, double> m_records;
    std::map<std::string, double> m_baseline;
};

} // namespace

BENCHMARK(parseOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(answerToRecords)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
