// Runs the html5lib tree construction tests (tree-construction/*.dat) in
// their #document form, fragments included, with scripting disabled: the
// cases marked #script-on are skipped. Every case must pass except the
// deviations listed below, each with its reason.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "tests/unit/html_tree_dom.h"
#include "tests/conformance/suite.h"

namespace {

// Ties an accepted failure to a file name and a position, so cases added earlier in that file
// shift the index.
struct Deviation {
    const char *file;
    int index;  // 1-based position of the case in its file
    const char *reason;
};

// Known deviations, each with the reason it is accepted. None today.
const std::vector<Deviation> kDeviations = {};

// One test case. The data has no newline after its last line, while each line of the expected tree
// ends in one, as the parsed tree is compared as text.
struct Case {
    std::string data;
    std::string fragment;  // context element, empty for a document
    bool scriptOn = false;
    std::string expected;
};

// Splits the file into lines, then walks them with the current section as state. Headings switch
// the section and other lines are added to the last case.
std::vector<Case> readCases(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string all = buffer.str();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // When the file ends in a newline, start reaches the size, the search finds nothing and the
    // loop ends without adding an empty line.
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            if (start < all.size()) lines.push_back(all.substr(start));
            break;
        }
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    std::vector<Case> cases;
    enum { None, Data, Errors, Fragment, Document } section = None;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // A "#data" line opens a case only at the top of the file or after a blank line in a tree,
        // so the same text inside a case's input does not split it.
        bool atCaseStart = line == "#data" && (i == 0 || (section == Document && lines[i - 1].empty()));
        if (atCaseStart) {
            if (!cases.empty() && !cases.back().expected.empty()) {
                // The blank line before "#data" separates the cases.
                std::string &e = cases.back().expected;
                // The separating blank line was added to the tree as a bare newline: "|
                // <html>\n\n" goes back to "| <html>\n". Only one is removed.
                if (e.size() >= 2 && e.ends_with("\n\n")) e.pop_back();
            }
            cases.emplace_back();
            section = Data;
            continue;
        }
        if (cases.empty()) continue;
        Case &c = cases.back();
        if (section != Document || line.starts_with("#")) {
            // Error lines are skipped, as they reach the default branch of the switch below; only
            // trees are compared here.
            if (line == "#errors" || line == "#new-errors") {
                section = Errors;
                continue;
            }
            if (line == "#document-fragment") {
                section = Fragment;
                continue;
            }
            if (line == "#script-on") {
                c.scriptOn = true;
                continue;
            }
            if (line == "#script-off") continue;
            if (line == "#document") {
                section = Document;
                continue;
            }
        }
        switch (section) {
        case Data:
            // Puts a newline between data lines but not before the first. The check of the
            // previous line matters for data that begins with a blank line: an empty line and then
            // "x" must give "\nx", although c.data is still empty when "x" arrives.
            if (!c.data.empty() || i == 0 || lines[i - 1] != "#data") c.data += "\n";
            c.data += line;
            break;
        case Fragment:
            c.fragment = line;
            break;
        case Document:
            c.expected += line + "\n";
            break;
        default:
            break;
        }
    }
    // No "#data" follows the last case, so its trailing blank lines are removed here, however many
    // there are.
    if (!cases.empty()) {
        std::string &e = cases.back().expected;
        while (e.ends_with("\n\n")) e.pop_back();
    }
    return cases;
}

// Returns null when the case is not listed, which main treats as a real failure.
const Deviation *findDeviation(const std::string &file, int index) {
    for (const Deviation &d : kDeviations)
        if (d.file && file == d.file && index == d.index) return &d;
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || !std::filesystem::is_directory(std::filesystem::path(argv[1]) / "html5lib/tree-construction"))
        return conformance::skip("html5lib tree-construction", "html5lib/tree-construction",
                                 argc < 2 ? nullptr : argv[1]);
    // VERBOSE prints input and both trees for each unlisted failure, and ONLY limits the run to
    // one file, given by its full name with the extension.
    bool verbose = std::getenv("VERBOSE") != nullptr;
    const char *only = std::getenv("ONLY");
    std::filesystem::path dir = std::filesystem::path(argv[1]) / "html5lib/tree-construction";
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".dat") files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    int passed = 0, failed = 0, skipped = 0, unlisted = 0, chunkDifferences = 0;
    for (const auto &path : files) {
        std::string file = path.filename().string();
        if (only && file != only) continue;
        std::vector<Case> cases = readCases(path);
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case &c = cases[k];
            // Skipped cases are numbered too, so the index stays the position in the file that the
            // deviations use.
            int index = static_cast<int>(k + 1);
            if (c.scriptOn) {
                ++skipped;
                continue;
            }
            std::string got = html_test::parse(c.data, c.fragment);
            // Pushed one byte at a time, the tree must be the same.
            std::string chunked = html_test::parse(c.data, c.fragment, nullptr, 1);
            // Compared with the whole-input tree rather than the expected one, so a case can pass
            // below and still fail the run here. A listed deviation does not excuse this.
            if (chunked != got) {
                ++chunkDifferences;
                std::printf("FAIL: %s #%d: one-byte chunks give another tree\n", file.c_str(), index);
            }
            const Deviation *deviation = findDeviation(file, index);
            if (got == c.expected) {
                ++passed;
                if (deviation) std::printf("note: %s #%d passes now; drop it from the deviations\n", file.c_str(), index);
                continue;
            }
            // Counts listed deviations as well; unlisted holds only the others, and that is the
            // count the exit status uses.
            ++failed;
            if (deviation) {
                std::printf("deviation: %s #%d: %s\n", file.c_str(), index, deviation->reason);
                continue;
            }
            ++unlisted;
            std::printf("FAIL: %s #%d\n", file.c_str(), index);
            if (verbose)
                std::printf("--- data%s%s\n%s\n--- expected\n%s--- got\n%s\n", c.fragment.empty() ? "" : " in ",
                            c.fragment.c_str(), c.data.c_str(), c.expected.c_str(), got.c_str());
        }
    }
    std::printf("conformance: html5lib tree-construction: %d passed, %d failed (%d skipped: #script-on); "
                "one-byte push: %d differ\n",
                passed, failed, skipped, chunkDifferences);
    // The total must be zero, not merely unchanged: by now the parsed trees are gone and nothing
    // may remain allocated.
    if (xmllib::mem::total().blocks != 0) {
        std::printf("FAIL: %zu blocks still allocated\n", xmllib::mem::total().blocks);
        return 1;
    }
    return unlisted == 0 && chunkDifferences == 0 ? 0 : 1;
}
