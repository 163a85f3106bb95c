// Element content models as automata. An element-content model is turned
// into its position (Glushkov) automaton: one state per occurrence of an
// element name in the model, plus the start state. XML 1.0 (Appendix E)
// requires the model to be deterministic: from any state, no two
// transitions carry the same name. A deterministic model matches by
// following a single state; a nondeterministic one is still matched
// correctly (a set of states) after its declaration has been reported.
#pragma once

#include <string_view>

#include <xmllib/sax.h>

#include "core/memory.h"

namespace xmllib::xml {

using ValidString = mem::String<mem::Kind::Parser>;
template <class T>
using ValidVector = mem::Vector<T, mem::Kind::Parser>;

class ContentAutomaton {
public:
    // The states reached so far: -1 is the start state, others positions.
    using States = ValidVector<int>;

    // Builds the automaton of the element-content model `model` (the
    // particles of <xmllib/sax.h>), without recursion. Returns false when
    // out of memory.
    bool build(const xmlElementContent *model);

    // Whether the model is deterministic; if not, `conflict()` names an
    // element type that two transitions from one state share.
    bool deterministic() const { return conflict_.empty(); }
    const ValidString &conflict() const { return conflict_; }

    void start(States &states) const {
        states.clear();
        states.push_back(-1);
    }
    // Moves on `name`. Returns false (states untouched) when no transition
    // carries it: the element is not allowed here.
    bool step(States &states, std::string_view name, States &scratch) const;
    // Whether the element may end in these states.
    bool accepts(const States &states) const;
    // The names allowed next, separated by " ", for messages.
    ValidString expected(const States &states) const;

private:
    const ValidVector<int> &follow(int state) const { return state < 0 ? first_ : follow_[static_cast<std::size_t>(state)]; }

    ValidVector<ValidString> names_;            // per position
    ValidVector<ValidVector<int>> follow_;       // per position
    ValidVector<int> first_;
    ValidVector<bool> last_;                     // per position
    bool nullable_ = false;
    ValidString conflict_;
};

}  // namespace xmllib::xml
