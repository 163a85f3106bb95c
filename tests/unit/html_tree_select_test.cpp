// The parsing rules while a select element is open (select content is
// parsed in body): which option is selected ("selectedness setting
// algorithm": the last one carrying selected, else the first that is not
// disabled when the display size is 1), when it is copied into the select's
// selectedcontent (as the selectedcontent is inserted, and as each selected
// option leaves the stack of open elements, the end of the input
// included), which selectedcontent is the enabled one, and the end tags of
// formatting elements through the adoption agency while a select is open.
#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "html/tree_construction.h"
#include "tests/unit/html_tree_dom.h"

namespace {

// Parses small select documents and compares the printed tree with the expected one. Which option
// is selected is not printed, so it has to be read from the text copied below <selectedcontent>,
// or from that element staying empty. A row goes from the table to html_test::parse and then to
// the string comparison; parse keeps its tree in local objects, so they are gone when the
// fixture's TearDown looks at the block count. The rows without a <selectedcontent> check only
// where the nodes end up.
struct SelectCase {
    // Used unchanged as the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    // The rows leave out the html, head and body tags; the parser supplies those elements, which
    // is why the dumps show them. The text ends at its first NUL, so a row cannot contain one.
    const char *input;
    // One literal per printed line, with two more spaces per level: the select is a child of body
    // at depth 2, so four spaces are added after the "| ". Attributes come right below their
    // element, one level in, as selected="" when they have no value. The last line needs its line
    // break too, as dump ends its lines with one.
    const char *expected;
};

class HtmlTreeSelect : public ::testing::TestWithParam<SelectCase> {
protected:
    // Runs after the test body, when the parse has released its objects. It expects exactly zero,
    // not the count from before the test, so a counted block kept alive by anything else in the
    // program would fail it too.
    void TearDown() override { EXPECT_EQ(xmllib::mem::total().blocks, 0u); }
};

// The whole dump is compared, so a node in the wrong place fails the row even if the copied text
// is right. The input goes in as one piece and as a full document, with no fragment context.
TEST_P(HtmlTreeSelect, Builds) {
    const SelectCase &c = GetParam();
    // parse returns a std::string, so this compares contents and not pointers. The input is added
    // to the failure message because the row's name does not show it.
    EXPECT_EQ(html_test::parse(c.input), c.expected) << c.input;
}

// Some rows need tracing. In <b><select><option>x</b>y the end tag leaves the first b empty, puts
// the select next to it and wraps the option in a new b inside the select; y follows that b. In
// the nested row the second select tag closes the first select, so the option with B lands in body
// and A stays the copy. A selectedcontent inside an option is disabled, and because the first one
// decides, the second stays empty too. Size " +1" counts as 1 and selects A by default, while size
// 3 selects nothing.
const SelectCase kCases[] = {
    {"option_before_selectedcontent_is_copied_when_it_is_inserted",
     "<select><option>A</option><button><selectedcontent></selectedcontent></button><option>B</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <option>\n"
     "|         \"A\"\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"A\"\n"
     "|       <option>\n"
     "|         \"B\"\n"},
    {"selected_option_before_selectedcontent_wins_over_later_ones",
     "<select><option>A</option><option selected>B</option><button><selectedcontent></selectedcontent></button><option>C</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <option>\n"
     "|         \"A\"\n"
     "|       <option>\n"
     "|         selected=\"\"\n"
     "|         \"B\"\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"B\"\n"
     "|       <option>\n"
     "|         \"C\"\n"},
    {"last_option_with_selected_wins",
     "<select><button><selectedcontent></selectedcontent></button><option selected>A</option><option>B</option><option selected>C</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"C\"\n"
     "|       <option>\n"
     "|         selected=\"\"\n"
     "|         \"A\"\n"
     "|       <option>\n"
     "|         \"B\"\n"
     "|       <option>\n"
     "|         selected=\"\"\n"
     "|         \"C\"\n"},
    {"disabled_option_is_not_selected_by_default",
     "<select><button><selectedcontent></selectedcontent></button><option disabled>A</option><option>B</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"B\"\n"
     "|       <option>\n"
     "|         disabled=\"\"\n"
     "|         \"A\"\n"
     "|       <option>\n"
     "|         \"B\"\n"},
    {"option_in_disabled_optgroup_is_not_selected_by_default",
     "<select><button><selectedcontent></selectedcontent></button><optgroup disabled><option>A</option></optgroup><option>B</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"B\"\n"
     "|       <optgroup>\n"
     "|         disabled=\"\"\n"
     "|         <option>\n"
     "|           \"A\"\n"
     "|       <option>\n"
     "|         \"B\"\n"},
    {"display_size_3_selects_nothing_by_default",
     "<select size=3><button><selectedcontent></selectedcontent></button><option>A</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       size=\"3\"\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|       <option>\n"
     "|         \"A\"\n"},
    {"display_size_3_keeps_selected",
     "<select size=3><button><selectedcontent></selectedcontent></button><option>A<option selected>B</select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       size=\"3\"\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"B\"\n"
     "|       <option>\n"
     "|         \"A\"\n"
     "|       <option>\n"
     "|         selected=\"\"\n"
     "|         \"B\"\n"},
    {"display_size_plus_one_is_one",
     "<select size=' +1'><button><selectedcontent></selectedcontent></button><option>A</select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       size=\" +1\"\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"A\"\n"
     "|       <option>\n"
     "|         \"A\"\n"},
    {"invalid_size_is_one",
     "<select size=x><button><selectedcontent></selectedcontent></button><option>A</select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       size=\"x\"\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"A\"\n"
     "|       <option>\n"
     "|         \"A\"\n"},
    {"option_in_datalist_is_not_the_selects",
     "<select><button><selectedcontent></selectedcontent></button><datalist><option>A</option></datalist><option>B</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"B\"\n"
     "|       <datalist>\n"
     "|         <option>\n"
     "|           \"A\"\n"
     "|       <option>\n"
     "|         \"B\"\n"},
    {"first_selectedcontent_disabled_inside_option_disables_copying",
     "<select><option>A<selectedcontent></selectedcontent></option><button><selectedcontent></selectedcontent></button><option selected>B</option></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <option>\n"
     "|         \"A\"\n"
     "|         <selectedcontent>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|       <option>\n"
     "|         selected=\"\"\n"
     "|         \"B\"\n"},
    {"option_open_at_end_of_file_is_copied",
     "<select><button><selectedcontent></selectedcontent></button><option>A",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"A\"\n"
     "|       <option>\n"
     "|         \"A\"\n"},
    {"option_inside_div_is_in_the_list",
     "<select><button><selectedcontent></selectedcontent></button><div><option>A</option></div></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"A\"\n"
     "|       <div>\n"
     "|         <option>\n"
     "|           \"A\"\n"},
    {"end_tag_b_pops_option_through_adoption_agency",
     "<select><button><selectedcontent></selectedcontent></button><b><option>x</b>y</select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"x\"\n"
     "|       <b>\n"
     "|         <option>\n"
     "|           \"x\"\n"
     "|       \"y\"\n"},
    {"end_tag_option_leaves_b_to_reconstruct",
     "<select><option><b>x</option>y</b></select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <option>\n"
     "|         <b>\n"
     "|           \"x\"\n"
     "|       <b>\n"
     "|         \"y\"\n"},
    {"adoption_agency_moves_select_out_of_b",
     "<b><select><option>x</b>y</select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <b>\n"
     "|     <select>\n"
     "|       <b>\n"
     "|         <option>\n"
     "|           \"x\"\n"
     "|       \"y\"\n"},
    {"end_tag_font_closes_option_inside_it",
     "<select><font color=red><option>x</font>y</select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <font>\n"
     "|         color=\"red\"\n"
     "|         <option>\n"
     "|           \"x\"\n"
     "|       \"y\"\n"},
    {"nested_select_closes_select_before_later_selected_option",
     "<select><button><selectedcontent></selectedcontent></button><option>A</option><select><option selected>B</select>",
     "| <html>\n"
     "|   <head>\n"
     "|   <body>\n"
     "|     <select>\n"
     "|       <button>\n"
     "|         <selectedcontent>\n"
     "|           \"A\"\n"
     "|       <option>\n"
     "|         \"A\"\n"
     "|     <option>\n"
     "|       selected=\"\"\n"
     "|       \"B\"\n"},
};

// The names need no filtering here, as they are already valid for gtest. ValuesIn copies the rows,
// but their members point to string literals, which live as long as the program.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlTreeSelect, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
