/*
 * Writes tuning words into the fixture's camera record, has them decoded and looks for the
 * resulting line in the log. One table of rules serves both engines, with a column of expected
 * lines for either. Record and log are shared state, so both are reset before a rule is tried.
 * Further tests cover extreme words, properties that override words, the listing with the log off,
 * and the decoder called without a fixture.
 */
#include "focus/tuning.h"
#include "tests/config/fixture.h"

#include <bit>
#include <climits>
#include <numeric>

namespace {

using testing::FieldsAre;
using testing::Not;

/// Tuning words, and a line of the listing that they must give.
struct Rule {
    std::function<void(PD_ALGO_TUNING_T&)> set;
    const char* sparse;
    // A rule with a single line expects it from both engines. The initializer reads sparse, so
    // this field must stay declared after it.
    const char* dual = sparse;
};

// Several words are packed decimals: 8050020 splits into 8, 50 and 20, and 1200050 into a
// curvature of 1200 millionths, listed as 0.00120, and a gradient of 50. Words that a rule leaves
// alone are zero, so the first three rules, which set nothing, show the defaults.
const Rule kRules[] = {
    {[](auto&) {}, "KenrEn = 0, DZFctr = 2, SmplFctr = 1\n"},
    {[](auto&) {}, "CurvThd = 0.00050 0.00600 0.01200 0.02400 0.03600 0.04800 \n"},
    {[](auto&) {}, "TempFiltEn = 1, TempFiltISO = 32000, 32000, 32000, TempFilt2En = 1, "
                   "TempFilt2Typ = 0, TempFilt2Sz = 4, \n"},
    {[](auto& t) { t.i4FocusPDSizeX = 19; }, "i4FocusPDSizeX = 19, reset to 20\n"},
    {[](auto& t) { t.i4FocusPDSizeY = INT_MAX; }, "reset to 32768\n"},
    {[](auto& t) { t.i4KenrCfg = 1208, t.i4FocusPDSizeY = 12; }, "DZFctr = 12, SmplFctr = 8\n"},
    {[](auto& t) { t.i4KenrCfg = 1299, t.i4FocusPDSizeY = 9; }, "DZFctr = 2, SmplFctr = 32\n"},
    {[](auto& t) { t.i4ConfIdx1[1] = -1; }, "FaceCorThd = 30 100 200 300 400 \n"},
    {[](auto& t) { t.i4ConfIdx1[4] = 1001; }, "FaceCorThd = 0 0 0 0 1001 \n",
     "6168:, m_tuningData.i4ConfIdx1[4] = 1001, reset all i4ConfIdx1\n"},
    {[](auto& t) { t.i4ConfTbl[2][3] = 101; }, "i4ConfTbl[2][3] = 101, reset all i4ConfTbl\n"},
    {[](auto& t) { t.i4SaturateLevel = -1; }, "i4SaturateLevel = -1, reset to 230"},
    {[](auto& t) { t.i4FaceThd[0] = 1200050; }, "FaceGradThd = 50 40 80 160 320 640 \n"},
    {[](auto& t) { t.i4SpotThd[0] = 1200050; }, "SpotCurvThd = 0.00120 0.00600 "},
    {[](auto& t) { t.i4CorrConf = 90030; }, "CorrConfX = 90, CorrConfY = 30\n"},
    {[](auto& t) { t.i4RjctClpPxlEn = 6, t.i4RjctClpPxlH = 12; },
     "RjctClpPxlEn = 1, RjctClpPxlH = 4, RjctClpPxlV = 0, RjctClpGradEn=2\n",
     "RjctClpPxlEn = 1, RjctClpPxlH = 12, RjctClpPxlV = 0, RjctClpPxlTHDFix = 0\n"},
    {[](auto& t) { t.i4SaturCfg = 8050020, t.i4MultiExpSel = -3; },
     "SaturThr = 8, SaturFact = 50, SaturConfBound = 20,", "MultiExpSel = 0\n"},
    {[](auto& t) { t.i4SmplFctrCfg = 123450001; },
     "Common=2 AP,FD,OT=2,2,2 Center=4 CUS1,2,3=8,16,16", "[DSR] En=0\n"},
    {[](auto& t) { t.i4PdOffsetWeight = 25123045; },
     "P_center:1.230000, P_corner:0.450000, Bias:-1.0",
     "P_center:1.230000, P_corner:0.450000, Bias:-0.5"},
    {[](auto& t) { t.i4PdOffsetWeight = 3070070; }, "Bias:0.000000", "Bias:0.300000"},
    {[](auto& t) { t.i4PdOffsetDecay = 99; }, "DecayS:0.150000, DecayE:0.990000"},
    {[](auto& t) { t.i4PdOffsetMask = 30020010; }, "(1) (0.200000) (0.300000) (0.300000) (0.2"},
};

template <class Fixture>
class Tuning : public Fixture {
protected:
    void expectRules(const char* Rule::* line)
    {
        host::setProperty("vendor.debug.pd.enable", "1");
        this->configure();
        for (const Rule& rule : kRules) {
            // A zeroed record keeps the word of one rule out of the next; clearing the log keeps
            // an earlier line from passing for the one expected now.
            this->camera.tuning = {};
            rule.set(this->camera.tuning);
            this->clearLog();
            EXPECT_EQ(this->retune(), 0);
            EXPECT_THAT(this->logged(), HasLine(rule.*line));
        }
    }

    void surviveExtremeWords()
    {
        host::setProperty("vendor.debug.pd.enable", "1");
        this->configure();
        for (const int32_t value : {INT_MIN, -1, INT_MAX}) {
            // bit_cast takes only types of equal size, so a record that is not a whole number of
            // 32-bit words fails to compile here.
            std::array<int32_t, sizeof(PD_ALGO_TUNING_T) / sizeof(int32_t)> words;
            words.fill(value);
            this->camera.tuning = std::bit_cast<PD_ALGO_TUNING_T>(words);
            EXPECT_EQ(this->retune(), 1);
            // With i4PdOffsetGrid at an extreme the result is 1. Clearing that word alone brings
            // it to 0, so the other extremes do not make retune() fail.
            this->camera.tuning.i4PdOffsetGrid = 0;
            EXPECT_EQ(this->retune(), 0);
        }
    }
};

using SparseTuning = Tuning<Sparse>;
using DualTuning = Tuning<Dual>;

TEST_F(SparseTuning, WordsAreDecodedAndCorrected)
{
    expectRules(&Rule::sparse);
    surviveExtremeWords();
}

TEST_F(DualTuning, WordsAreDecodedAndCorrected)
{
    expectRules(&Rule::dual);
    surviveExtremeWords();
}

TEST_F(SparseTuning, PropertiesOverrideWords)
{
    host::setProperty("vendor.debug.pd.enable", "1");
    host::setProperty("vendor.debug.pd.downsampling", "3");
    host::setProperty("vendor.debug.pd.c2", "50");
    host::setProperty("vendor.debug.pd.algo", "2");
    host::setProperty("vendor.pd.offset.end.weight", "25");
    host::setProperty("vendor.pd.offset.bias", "4");
    host::setProperty("vendor.pd.offset.bias.negative", "1");
    // The words are zero, so the numbers listed come from the properties: 3 becomes a factor of 8,
    // 50 lands in the third place, 25 becomes 0.25, and 4 with the negative switch becomes -0.4.
    camera.tuning = {};
    ASSERT_EQ(init(), 0);
    for (const char* line : {"SmplFctr(Config=0) Common(LSB)=8, MSB=0", "FaceCorThd = 0 0 50 0 0",
                             "DefaultPDAlgo = 2", "P_corner:0.250000, Bias:-0.400000"}) {
        EXPECT_THAT(logged(), HasLine(line));
    }
}

TEST_F(DualTuning, ListsItsFirstHalfWithTheLogOff)
{
    ASSERT_EQ(init(), 0);
    EXPECT_THAT(logged(), HasLine("DefalutCurvThd = "));
    EXPECT_THAT(logged(), Not(HasLine("DefaultPDAlgo")));
    EXPECT_THAT(logged(), Not(HasLine("ISO2F")));
}

TEST(MultiDepthTuning, WordsReachTheAnalysisInItsOrderWithItsOwnTwo)
{
    PD_ALGO_TUNING_T record{};
    std::iota(std::begin(record.i4MdPara), std::end(record.i4MdPara), 101);
    record.i4SubWinNumX = 16;
    // 101 to 108 come from i4MdPara in order; the sixth field, 5, and the tenth, 4, do not.
    // FieldsAre compares members in declaration order, so adding or moving one in the struct
    // breaks this check.
    EXPECT_THAT(focus::decodeTuning(record).subWindows.analysis,
                FieldsAre(101, 102, 103, 104, 105, 5, 106, 107, 108, 4, 0));
    record.i4SubWinNumX = 3;
    EXPECT_EQ(focus::decodeTuning(record).subWindows.analysis.boxStableDiff, 0);
}

} // namespace
