// Every seed and every input a fuzzer once broke the code with, run through
// its target in the normal build: a fault found by fuzzing stays mended.
#include "FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Pairs the directory name under fuzz/corpus and fuzz/regressions with the function the fuzzer
// runs.
struct Target {
    const char* name;
    int (*run)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"link_reply", FuzzLinkReply},     {"dbf_read", FuzzDbfRead},     {"profile_text", FuzzProfileText},
    {"report_period", FuzzReportPeriod}, {"tcp_endpoint", FuzzTcpEndpoint}, {"publish_queue", FuzzPublishQueue},
    {"number_text", FuzzNumberText},
};

// Lets gtest print the target's name in messages instead of its raw bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

class FuzzCases : public testing::TestWithParam<Target> {};

TEST_P(FuzzCases, SeedsAndRegressionsRunClean)
{
    int cases = 0;
    // Seeds and saved regressions are run alike, one file per input.
    for (const char* kind : {"corpus", "regressions"}) {
        const QDir dir(QStringLiteral(VG_SOURCE_DIR "/fuzz/%1/%2").arg(kind, GetParam().name));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray bytes = file.readAll();
            SCOPED_TRACE(file.fileName().toStdString());
            // Faults surface through FuzzCheck inside the target; the return value itself must be
            // 0.
            EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
            ++cases;
        }
    }
    // A target with no files fails, so a misnamed directory cannot pass unnoticed.
    EXPECT_GT(cases, 0) << "no seeds for " << GetParam().name;
}

// Test names end in the target's name, e.g. SeedsAndRegressionsRunClean/link_reply.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzCases, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
