/*
 * Checks the fixes that a diagnostic finding can offer, and the finding type itself. The fix tests
 * follow one fix through its uses: the wording shown for it, what apply changes in a game, and
 * when applies lets it be offered. Most of them are tables: a row prepares a new sample game,
 * calls the function under test and compares the result with the row. The last two tests cover
 * identity, equality, hashing, raw text names and the ranking of severities.
 */
#include <gtest/gtest.h>

#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "Support/HostInfoScope.h"

using namespace nuvik;
using Kind = DiagnosticFinding::Kind;
using Severity = DiagnosticFinding::Severity;

namespace {

// Each call draws a new random id, so a test that compares whole games copies one game instead of
// calling this twice.
Game sampleGame() {
    Game game(Uuid::random(), "Sample", "/games/sample", "bin/sample.exe");
    return game;
}

// Sets the AVX field alone and leaves the rest at its defaults, so the two rows that pass true and
// false differ in nothing but that answer.
BackendCapabilities withAVX(bool supported) {
    BackendCapabilities caps;
    caps.supportsAVXAdvertisement = supported;
    return caps;
}

} // namespace

TEST(DiagnosticFix, TitlesAndConfirmationsAreTheOnesShown) {
    struct Case {
        DiagnosticFix fix;
        std::string_view title;
        std::string_view done;
    };
    // An empty last string means the fix has no confirmation text. Those five fixes are also ones
    // for which apply returns false in the next test. stopEnvironment is the exception: apply
    // returns false for it too, yet it has a confirmation.
    const Case cases[] = {
        {DiagnosticFix::installVisualCpp, "Install Visual C++", ""},
        {DiagnosticFix::installDotNet, "Install .NET", ""},
        {DiagnosticFix::addD3DMetal, "Add D3DMetal…", ""},
        {DiagnosticFix::forceDX11, "Use DirectX 11", "The game now starts with -dx11."},
        {DiagnosticFix::advertiseAVX, "Turn On AVX", "Rosetta now tells the game the CPU has AVX."},
        {DiagnosticFix::turnOffDLSS, "Turn Off DLSS → MetalFX", "DLSS → MetalFX is off."},
        {DiagnosticFix::turnOffMetalFXUpscaling, "Turn Off MetalFX Upscaling", "MetalFX upscaling is off."},
        {DiagnosticFix::syncOff, "Turn Off MSync", "MSync is off; Wine's own synchronisation is used."},
        {DiagnosticFix::compatibilityMode, "Try Compatibility Mode",
         "Compatibility mode (WineD3D) is on. It's slower; turn it off on the game page once the game works."},
        {DiagnosticFix::stopEnvironment, "Stop Everything in This Environment",
         "Every program in this environment was stopped."},
        {DiagnosticFix::openSetup, "Open Setup", ""},
        {DiagnosticFix::addDLL, "Add DLL…", ""},
    };
    const auto all = allCases<DiagnosticFix>();
    // Must stop the test on a mismatch, because the loop indexes cases up to all.size() and would
    // run past the array. A newly declared fix fails here until it gets a row.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Adds the raw name of the fix to any failure in this pass; the index alone would not show
        // which row broke.
        SCOPED_TRACE(rawValue(cases[i].fix));
        EXPECT_EQ(all[i], cases[i].fix) << "declaration order";
        EXPECT_EQ(title(cases[i].fix), cases[i].title);
        EXPECT_EQ(done(cases[i].fix), cases[i].done);
    }
}

TEST(DiagnosticFix, SettingsFixesChangeOnlyTheirFieldAndActionsChangeNothing) {
    // expect makes on a copy the change that apply should make on the game. Its type is a plain
    // function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        DiagnosticFix fix;
        bool applied;
        void (*expect)(GraphicsConfiguration&);
    };
    const Case cases[] = {
        {DiagnosticFix::forceDX11, true, [](GraphicsConfiguration& g) { g.forceDX11 = true; }},
        {DiagnosticFix::advertiseAVX, true, [](GraphicsConfiguration& g) { g.advertiseAVX = true; }},
        {DiagnosticFix::turnOffDLSS, true, [](GraphicsConfiguration& g) { g.dlss = false; }},
        {DiagnosticFix::turnOffMetalFXUpscaling, true,
         [](GraphicsConfiguration& g) { g.metalFXSpatialFactor.reset(); }},
        {DiagnosticFix::syncOff, true, [](GraphicsConfiguration& g) { g.syncMode = SyncMode::off; }},
        {DiagnosticFix::compatibilityMode, true,
         [](GraphicsConfiguration& g) {
             // The one row that edits two fields. Starting from dxmt with a factor of 2.0, the
             // game must end on wined3dOpenGL with no factor, while DLSS, which the row does not
             // touch, has to stay on.
             g.backend = GraphicsBackendKind::wined3dOpenGL;
             g.metalFXSpatialFactor.reset();
         }},
        {DiagnosticFix::installVisualCpp, false, [](GraphicsConfiguration&) {}},
        {DiagnosticFix::installDotNet, false, [](GraphicsConfiguration&) {}},
        {DiagnosticFix::addD3DMetal, false, [](GraphicsConfiguration&) {}},
        {DiagnosticFix::stopEnvironment, false, [](GraphicsConfiguration&) {}},
        {DiagnosticFix::openSetup, false, [](GraphicsConfiguration&) {}},
        {DiagnosticFix::addDLL, false, [](GraphicsConfiguration&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.fix));
        auto game = sampleGame();
        // These start values give the fixes something to undo: a backend other than OpenGL, an
        // upscaling factor, DLSS on, AVX off and MSync on. The target of 90 belongs to no row, so
        // a fix that reset the whole configuration would be noticed.
        game.graphics.backend = GraphicsBackendKind::dxmt;
        game.graphics.metalFXSpatialFactor = 2.0;
        game.graphics.dlss = true;
        game.graphics.advertiseAVX = false;
        game.graphics.syncMode = SyncMode::msync;
        game.graphics.targetFPS = 90;
        // Copied before apply runs, so both games share the same random id and can differ only by
        // what apply and expect do.
        auto expected = game;
        c.expect(expected.graphics);
        // apply edits the game in place, so it has to come before the comparison below. Where it
        // returns false the row's lambda is empty, and the game must equal its starting state.
        EXPECT_EQ(apply(c.fix, game), c.applied);
        EXPECT_EQ(game, expected);
    }
}

// The return value tells whether the fix is one that works through settings, not whether a value
// changed. A caller cannot use true as a sign that the game differs from before.
TEST(DiagnosticFix, ApplyingAFixAlreadyInPlaceStillReportsTrue) {
    auto game = sampleGame();
    game.graphics.forceDX11 = true;
    const auto before = game;
    EXPECT_TRUE(apply(DiagnosticFix::forceDX11, game));
    EXPECT_EQ(game, before);
}

TEST(DiagnosticFix, OfferedOnlyWhenTheGameSideRuleHolds) {
    // Declared ahead of the table and loop so that the host settings stay in force through the
    // last call to applies.
    nuvik::test::HostInfoScope host;
    host.appleSilicon(true); // D3DMetal is offered on a Mac only
    GameTraits unreal;
    unreal.isUnreal = true;
    // Traits that are known but not Unreal. The table tests this apart from nullopt, where no
    // traits are known; both must keep the DirectX 11 fix from being offered.
    const GameTraits plain;
    struct Case {
        const char* name;
        DiagnosticFix fix;
        void (*setUp)(Game&);
        std::optional<BackendCapabilities> caps;
        std::optional<GameTraits> traits;
        // True means the component is already present. With false, true, true only Visual C++ is
        // absent, and its install fix is offered; turning the first value to true withdraws it.
        bool visualCpp, dotNet, d3dMetal;
        bool offered;
    };
    const auto none = [](Game&) {};
    const auto dxmt = [](Game& g) { g.graphics.backend = GraphicsBackendKind::dxmt; };
    // Rows for one fix mostly differ in a single input, so a failure points at one condition. In
    // the two optional columns {} means no value. Rows that use none rely on the defaults of a new
    // game, so changing a default, such as AVX being advertised or DLSS being off, changes their
    // outcome.
    const Case cases[] = {
        {"vc++ missing", DiagnosticFix::installVisualCpp, none, {}, {}, false, true, true, true},
        {"vc++ installed", DiagnosticFix::installVisualCpp, none, {}, {}, true, true, true, false},
        {".net missing", DiagnosticFix::installDotNet, none, {}, {}, true, false, true, true},
        {".net installed", DiagnosticFix::installDotNet, none, {}, {}, true, true, true, false},
        {"no d3dmetal", DiagnosticFix::addD3DMetal, none, {}, {}, true, true, false, true},
        {"has d3dmetal", DiagnosticFix::addD3DMetal, none, {}, {}, true, true, true, false},
        {"dx11 unreal on dxmt", DiagnosticFix::forceDX11, dxmt, {}, unreal, true, true, true, true},
        {"dx11 without traits", DiagnosticFix::forceDX11, dxmt, {}, std::nullopt, true, true, true, false},
        {"dx11 not unreal", DiagnosticFix::forceDX11, dxmt, {}, plain, true, true, true, false},
        {"dx11 on dxvk",
         DiagnosticFix::forceDX11,
         [](Game& g) { g.graphics.backend = GraphicsBackendKind::dxvk; },
         {},
         unreal,
         true,
         true,
         true,
         false},
        {"dx11 already on",
         DiagnosticFix::forceDX11,
         [](Game& g) {
             // The backend is dxmt and the traits are Unreal, as in the row where the fix is
             // offered, so the flag set next is the only reason left to refuse it.
             g.graphics.backend = GraphicsBackendKind::dxmt;
             g.graphics.forceDX11 = true;
         },
         {},
         unreal,
         true,
         true,
         true,
         false},
        {"avx off, runtime can",
         DiagnosticFix::advertiseAVX,
         [](Game& g) { g.graphics.advertiseAVX = false; },
         withAVX(true),
         {},
         true,
         true,
         true,
         true},
        {"avx off, no capabilities",
         DiagnosticFix::advertiseAVX,
         [](Game& g) { g.graphics.advertiseAVX = false; },
         std::nullopt,
         {},
         true,
         true,
         true,
         false},
        {"avx off, runtime cannot",
         DiagnosticFix::advertiseAVX,
         [](Game& g) { g.graphics.advertiseAVX = false; },
         withAVX(false),
         {},
         true,
         true,
         true,
         false},
        {"avx already on", DiagnosticFix::advertiseAVX, none, withAVX(true), {}, true, true, true, false},
        {"dlss on",
         DiagnosticFix::turnOffDLSS,
         [](Game& g) { g.graphics.dlss = true; },
         {},
         {},
         true,
         true,
         true,
         true},
        {"dlss off", DiagnosticFix::turnOffDLSS, none, {}, {}, true, true, true, false},
        {"metalfx factor",
         DiagnosticFix::turnOffMetalFXUpscaling,
         [](Game& g) { g.graphics.metalFXSpatialFactor = 1.5; },
         {},
         {},
         true,
         true,
         true,
         true},
        {"no metalfx factor", DiagnosticFix::turnOffMetalFXUpscaling, none, {}, {}, true, true, true, false},
        {"sync default", DiagnosticFix::syncOff, none, {}, {}, true, true, true, true},
        {"sync off",
         DiagnosticFix::syncOff,
         [](Game& g) { g.graphics.syncMode = SyncMode::off; },
         {},
         {},
         true,
         true,
         true,
         false},
        {"compat on dxmt", DiagnosticFix::compatibilityMode, dxmt, {}, {}, true, true, true, true},
        {"compat on opengl", DiagnosticFix::compatibilityMode, none, {}, {}, true, true, true, false},
        {"stop", DiagnosticFix::stopEnvironment, none, {}, {}, true, true, true, true},
        {"setup", DiagnosticFix::openSetup, none, {}, {}, true, true, true, true},
        {"dll", DiagnosticFix::addDLL, none, {}, {}, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new game for each row, so settings made by one setUp cannot reach the next row.
        auto game = sampleGame();
        c.setUp(game);
        // The last three arguments are all bool and would compile in any order; they must stay in
        // the order Visual C++, .NET, D3DMetal.
        EXPECT_EQ(applies(c.fix, game, c.caps, c.traits, c.visualCpp, c.dotNet, c.d3dMetal), c.offered);
    }
}

TEST(DiagnosticFinding, IdIsKindAndSubjectWhileEqualityComparesEverything) {
    // The values run in the order kind, severity, title, detail, suggestion, subject, evidence,
    // fixes. Several neighbours are strings, so two swapped ones would still compile.
    DiagnosticFinding a{Kind::missingDLL, Severity::error, "Missing DLL: xinput1_3.dll", "d", "s",
                        "xinput1_3.dll",  "line one",      {DiagnosticFix::addDLL}};
    auto b = a;
    b.evidence = "line two";
    // The id joins the kind's raw name and the subject with a colon. Evidence is not part of it,
    // so two log lines about the same DLL share one id although the findings are unequal.
    EXPECT_EQ(a.id(), "missingDLL:xinput1_3.dll");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    // Unequal values may share a hash in general; for this pair a difference shows that evidence
    // goes into the hash. The next check covers the strict rule that equal values hash alike.
    EXPECT_NE(std::hash<DiagnosticFinding>()(a), std::hash<DiagnosticFinding>()(b));
    EXPECT_EQ(std::hash<DiagnosticFinding>()(a), std::hash<DiagnosticFinding>()(DiagnosticFinding(a)));

    // For an exit finding the subject is the exit code as text, so different codes give different
    // ids.
    DiagnosticFinding exit{Kind::nonZeroExit, Severity::info, "t", "d", "", "1", std::nullopt, {}};
    EXPECT_EQ(exit.id(), "nonZeroExit:1");
}

TEST(DiagnosticFinding, RawValuesMatchExactlyAndSeveritiesAreOrdered) {
    EXPECT_EQ(fromRaw<Severity>("warning"), Severity::warning);
    // Lookup is case-sensitive, and an unknown spelling gives nullopt instead of a nearest match
    // or a default.
    EXPECT_EQ(fromRaw<Severity>("Warning"), std::nullopt);
    EXPECT_EQ(fromRaw<DiagnosticFix>("addDLL"), DiagnosticFix::addDLL);
    EXPECT_EQ(fromRaw<DiagnosticFix>("adddll"), std::nullopt);
    EXPECT_EQ(fromRaw<Kind>("directX12Unsupported"), Kind::directX12Unsupported);
    EXPECT_EQ(fromRaw<Kind>("DirectX12Unsupported"), std::nullopt);
    // Fails when a kind is added or removed, as a reminder to update whatever depends on the full
    // set.
    EXPECT_EQ(allCases<Kind>().size(), 22u);
    EXPECT_EQ(rawValue(Kind::storeRequired), "storeRequired");

    // A more serious finding compares greater, so a list with the worst problem first is sorted in
    // descending order.
    EXPECT_TRUE(Severity::error > Severity::warning && Severity::warning > Severity::info);
    EXPECT_TRUE(Severity::info < Severity::error && Severity::info <= Severity::warning);
    EXPECT_TRUE(Severity::error >= Severity::error && Severity::info <= Severity::info);
    // Strict comparison must be false for equal values, as sorting algorithms require.
    EXPECT_FALSE(Severity::warning < Severity::warning);
    EXPECT_FALSE(Severity::error < Severity::info);
}
