/*
 * Checks which displays the model offers for an extra Dock, in which order and under which names.
 * Connected displays come first by their place on the desktop, followed by those the draft has
 * enabled but which aren't attached. The model works from what it last read, so each test sets up
 * displays, screens and store first and calls refreshTopology() or load() before asking for the
 * options.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using Position = ExtraDockDisplayPosition;

namespace {

// Every display has the same size and a key made from its number, so a row need only give number
// and corner.
LiveDisplay at(std::uint32_t id, double x, double y) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical("PHYS-" + std::to_string(id));
    d.bounds = Rect{{x, y}, {1000, 800}};
    return d;
}

// The store comes before the editor because members are initialised in this order and the editor
// is built from it.
struct Docks {
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    Editor editor{store};
    GroupDetailViewModel& m() { return *editor.model; }
};

}  // namespace

// Order goes by x, then by y: stacked displays at y -800 and 0 count as left and right. With equal
// corners the order of the topology stays. The first is left, the last right, those between
// center, and a single display has no position.
TEST(ExtraDockDisplayOptions, ConnectedDisplaysFromLeftToRight) {
    const struct {
        const char* name;
        std::vector<LiveDisplay> topology;
        std::vector<std::pair<std::uint32_t, std::optional<Position>>> expected;
    } table[] = {
        {"alone", {at(1, 0, 0)}, {{1, std::nullopt}}},
        {"side by side",
         {at(2, 1000, 0), at(1, -500, 0)},
         {{1, Position::left}, {2, Position::right}}},
        {"four in a row",
         {at(3, 2000, 0), at(1, 0, 0), at(4, 3000, 0), at(2, 1000, 0)},
         {{1, Position::left}, {2, Position::center}, {3, Position::center}, {4, Position::right}}},
        {"stacked", {at(2, 0, 0), at(1, 0, -800)}, {{1, Position::left}, {2, Position::right}}},
        {"same corner", {at(2, 0, 0), at(1, 0, 0)}, {{2, Position::left}, {1, Position::right}}},
    };
    for (const auto& row : table) {
        Docks d;
        d.editor.displays->topology.displays = row.topology;
        d.m().refreshTopology();
        const auto options = d.m().extraDockDisplayOptions();
        ASSERT_EQ(options.size(), row.expected.size()) << row.name;
        for (std::size_t i = 0; i < options.size(); ++i) {
            const auto& [id, position] = row.expected[i];
            EXPECT_EQ(options[i].id, DisplayRef::physical("PHYS-" + std::to_string(id)))
                << row.name;
            EXPECT_EQ(options[i].position, position) << row.name;
            EXPECT_TRUE(options[i].isConnected);
        }
    }
}

TEST(ExtraDockDisplayOptions, EnabledDisplaysNotConnectedFollowByKey) {
    VirtualDisplaySpec named;
    named.id = uuid(5);
    named.name = "Sidecar";
    const auto unnamed = Uuid::parse("ABCDEF12-3456-4789-8ABC-DEF012345678").value();
    DisplayGroup g = group(1, "G");
    g.displays = {named};
    // Listed out of order on purpose. PHYS-2 is also connected and must appear only once, among
    // the connected ones.
    g.extraDockSettings.enabledDisplays = {
        DisplayRef::virtualDisplay(unnamed), DisplayRef::virtualDisplay(named.id),
        DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230"), DisplayRef::physical("XYZ"),
        DisplayRef::physical("PHYS-2")};
    Docks d;
    d.store->config.groups = {g};
    d.editor.displays->topology.displays = {at(2, 1000, 0), at(1, 0, 0)};
    // Only display 2 has a screen name, so display 1 falls back to the general wording.
    d.editor.screens->list = {norvane::Platform::Screen{.number = 2, .name = "U27 4K Monitor"}};
    d.m().load();

    const auto options = d.m().extraDockDisplayOptions();
    // Without a name, the key up to its first dash is shown: 37D8832A-2D66-… becomes "Display
    // 37D8832A", while XYZ has no dash and stays whole. Physical displays come before virtual
    // ones.
    const std::vector<ExtraDockDisplayOption> expected{
        {DisplayRef::physical("PHYS-1"), "External display", Position::left, true},
        {DisplayRef::physical("PHYS-2"), "U27 4K Monitor", Position::right, true},
        {DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230"), "Display 37D8832A",
         std::nullopt, false},
        {DisplayRef::physical("XYZ"), "Display XYZ", std::nullopt, false},
        {DisplayRef::virtualDisplay(named.id), "Sidecar", std::nullopt, false},
        {DisplayRef::virtualDisplay(unnamed), "Display ABCDEF12", std::nullopt, false},
    };
    EXPECT_EQ(options, expected);

    d.m().selectGroup(std::nullopt);  // no draft: the connected displays alone
    EXPECT_EQ(d.m().extraDockDisplayOptions().size(), 2u);
}
