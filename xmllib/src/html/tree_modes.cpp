// The insertion modes of "13.2.6.4 The rules for parsing tokens in HTML
// content", one function per mode, in the standard's order.
#include <algorithm>
#include <cstring>

#include "html/tree_construction.h"
#include "html/tree_categories.h"

namespace xmllib::html {

using enum Atom;

namespace {

// Builds the document tree from tokens as a state machine: mode_ names the state, and the mode
// functions act on the current token through token_, tag_ and, for text, the unread view chars_. A
// true result means the token is finished with. A false result asks for the same token to be
// dispatched again, after the function has changed mode_, tag_ or the open element stack so that
// the next attempt goes further. Modes share work by calling one another, mostly inHead, inBody
// and inTable, while mode_ still names the caller. Scope checks come before the pops that depend
// on them, and the small predicates here tell clearStackBackTo where to stop.
bool isTableContext(const OpenElement &e) { return e.is(table) || e.is(template_) || e.is(html); }
// template_ and html are accepted beside the table sections so that clearing stops at a template's
// edge or at the root. A caller that pops afterwards must therefore know already that a section is
// open.
bool isTableBodyContext(const OpenElement &e) {
    return e.is(tbody) || e.is(tfoot) || e.is(thead) || e.is(template_) || e.is(html);
}
// The same stopping rule one level down: a tr, or else the enclosing template or the root.
bool isTableRowContext(const OpenElement &e) { return e.is(tr) || e.is(template_) || e.is(html); }

// Returns the first attribute with exactly this name, or null when there is none. The pointer
// refers into the token's own attribute list, so it is good only while that list is unchanged.
const Attribute *findAttribute(const Token &token, std::string_view name) {
    for (const Attribute &a : token.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// A missing type attribute counts as not hidden. The whole value is compared without regard to
// ASCII case, so "HIDDEN" matches and " hidden" does not.
bool isHiddenInput(const Token &token) {
    const Attribute *type = findAttribute(token, "type");
    return type && ascii::equalsIgnoringCase(type->value, "hidden");
}

// The fold stops at the first equal atom, so a call costs no more than the comparisons written out
// by hand.
template <class... A>
bool oneOf(Atom tag, A... atoms) {
    return ((tag == atoms) || ...);
}

}  // namespace

// Splits chars_ in place: with " \nab" it returns the first two characters and leaves "ab" to be
// read. The result is a view of the same buffer, not a copy, so it stays usable after chars_ has
// moved on but not after the buffer goes.
std::string_view TreeConstruction::takeLeadingWhitespace() {
    std::size_t n = 0;
    while (n < chars_.size() && isWhitespace(chars_[n])) ++n;
    std::string_view whitespace = chars_.substr(0, n);
    chars_.remove_prefix(n);
    return whitespace;
}

// In frameset modes whitespace is inserted and every other character ignored.
void TreeConstruction::insertWhitespaceOnly() {
    // Alternates between a run of whitespace and a run of other characters until chars_ is empty.
    // For " a b" it inserts a space, drops "a", inserts a space and drops "b".
    while (!chars_.empty()) {
        std::string_view whitespace = takeLeadingWhitespace();
        if (!whitespace.empty()) {
            // After the final html end tag of a frameset page, whitespace follows the in body
            // rules, which also reopen formatting elements; the other frameset modes insert it
            // directly.
            if (mode_ == InsertionMode::AfterAfterFrameset)
                bodyCharacters(whitespace);
            else
                insertCharacters(whitespace);
        }
        std::size_t n = 0;
        while (n < chars_.size() && !isWhitespace(chars_[n])) ++n;
        // One error is reported for a whole dropped run, not one for each character.
        if (n) parseError("unexpected-character");
        chars_.remove_prefix(n);
    }
}

// Inserts text by the in body rules, cutting it at NUL characters, which are reported and dropped.
// For "a\0b" the first pass inserts "a" and skips two characters, and the second inserts "b". It
// takes its text as an argument because inTableText feeds it the saved table characters instead of
// chars_.
void TreeConstruction::bodyCharacters(std::string_view text) {
    // Formatting elements are reopened once per call and not before there is text to insert, so
    // input made up of NULs alone reopens nothing.
    bool reconstructed = false;
    while (!text.empty()) {
        const void *nul = std::memchr(text.data(), '\0', text.size());
        std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - text.data()) : text.size();
        if (n) {
            std::string_view run = text.substr(0, n);
            if (!reconstructed) {
                reconstructFormattingElements();
                reconstructed = true;
            }
            insertCharacters(run);
            // The first character that is not whitespace rules out a later frameset replacing the
            // body. Once the flag is false the scan is skipped, and dropped NULs do not affect it.
            if (framesetOk_)
                for (char c : run)
                    if (!isWhitespace(c)) {
                        framesetOk_ = false;
                        break;
                    }
        }
        if (n < text.size()) {
            parseError("unexpected-null-character");
            ++n;
        }
        text.remove_prefix(n);
    }
}

// "13.2.6.4.1 The initial insertion mode".
bool TreeConstruction::initial() {
    switch (token_->type) {
    case TokenType::Character:
        // Whitespace ahead of the doctype is dropped. If other characters follow, they stay in
        // chars_ and travel with the token to the next mode.
        takeLeadingWhitespace();
        if (chars_.empty()) return true;
        break;
    case TokenType::Comment:
        insertComment(document_);
        return true;
    case TokenType::Doctype: {
        const Token &t = *token_;
        if (t.nameMissing || t.name != "html" || !t.publicIdMissing ||
            (!t.systemIdMissing && t.systemId != "about:legacy-compat"))
            parseError("unexpected-doctype");
        // A missing identifier is passed as nullopt, which keeps it distinct from one that is
        // present but empty. A missing name is passed as an empty view.
        sink_.appendDoctype(t.nameMissing ? std::string_view() : std::string_view(t.name),
                            t.publicIdMissing ? std::nullopt : std::optional<std::string_view>(t.publicId),
                            t.systemIdMissing ? std::nullopt : std::optional<std::string_view>(t.systemId));
        quirks_ = quirksModeFromDoctype(t);
        sink_.setQuirksMode(quirks_);
        mode_ = InsertionMode::BeforeHtml;
        return true;
    }
    default:
        break;
    }
    // Anything other than whitespace, a comment or a doctype means that the page has no doctype.
    // That selects quirks mode, and the token is then tried again before html.
    parseError("expected-doctype-but-got-other");
    quirks_ = QuirksMode::Quirks;
    sink_.setQuirksMode(quirks_);
    mode_ = InsertionMode::BeforeHtml;
    return false;
}

// "13.2.6.4.2 The "before html" insertion mode".
bool TreeConstruction::beforeHtml() {
    switch (token_->type) {
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::Comment:
        insertComment(document_);
        return true;
    case TokenType::Character:
        takeLeadingWhitespace();
        if (chars_.empty()) return true;
        break;
    case TokenType::StartTag:
        if (tag_ == html) {
            OpenElement root = createElement("html", html, Namespace::HTML, token_->attributes);
            sink_.appendChild(document_, root.node);
            push(root);
            mode_ = InsertionMode::BeforeHead;
            return true;
        }
        break;
    case TokenType::EndTag:
        // These four end tags do not match an open element yet, but they still bring the root into
        // being through the code below. Other end tags are dropped.
        if (!oneOf(tag_, head, body, html, br)) {
            parseError("unexpected-end-tag-before-html");
            return true;
        }
        break;
    default:
        break;
    }
    // The implied root gets no attributes, since the token belongs to something else and is still
    // to be processed. If an html start tag turns up later, inBodyStartTag adds its attributes to
    // this element.
    OpenElement root = createElement("html", html, Namespace::HTML, {});
    sink_.appendChild(document_, root.node);
    push(root);
    mode_ = InsertionMode::BeforeHead;
    return false;
}

// "13.2.6.4.3 The "before head" insertion mode".
bool TreeConstruction::beforeHead() {
    switch (token_->type) {
    case TokenType::Character:
        takeLeadingWhitespace();
        if (chars_.empty()) return true;
        break;
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        if (tag_ == html) return inBody();
        if (tag_ == head) {
            // The element is remembered because afterHead may have to put it back on the stack
            // once it has been closed.
            head_ = insertHtmlElement();
            mode_ = InsertionMode::InHead;
            return true;
        }
        break;
    case TokenType::EndTag:
        if (!oneOf(tag_, head, body, html, br)) {
            parseError("end-tag-after-implied-root");
            return true;
        }
        break;
    default:
        break;
    }
    // Missing structure is supplied one mode at a time. If a document starts with a p start tag,
    // initial, beforeHtml, beforeHead, inHead and afterHead each return false in turn, having
    // created html, head and body along the way, and inBody finally inserts the p.
    head_ = insertHtmlElement(head);
    mode_ = InsertionMode::InHead;
    return false;
}

// "13.2.6.4.4 The "in head" insertion mode".
bool TreeConstruction::inHead() {
    switch (token_->type) {
    case TokenType::Character:
        // From here on whitespace is kept as text in the tree, whereas the earlier modes discard
        // it.
        insertCharacters(takeLeadingWhitespace());
        if (chars_.empty()) return true;
        break;
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        switch (tag_) {
        case html:
            return inBody();
        case base: case basefont: case bgsound: case link: case meta:
            // These elements cannot have content, so they are popped as soon as they are inserted.
            // The flag records that a self-closing slash on the tag was legitimate.
            insertHtmlElement();
            pop();
            selfClosingAcknowledged_ = true;
            return true;
        case title:
            genericRawText(TokenizerState::RCDATA);
            return true;
        case noscript:
            // With scripting on, the content is taken as raw text. With it off, the content is
            // parsed as markup under the restricted rules of inHeadNoscript.
            if (scripting_) {
                genericRawText(TokenizerState::RAWTEXT);
            } else {
                insertHtmlElement();
                mode_ = InsertionMode::InHeadNoscript;
            }
            return true;
        case noframes: case style:
            genericRawText(TokenizerState::RAWTEXT);
            return true;
        case script:
            genericRawText(TokenizerState::ScriptData);
            return true;
        case template_:
            // Opening a template adds to three structures at once: the element stack, a marker in
            // the formatting list and an entry in templateModes_. Both places that close a
            // template undo all three, and they must stay in step.
            insertHtmlElement();
            pushMarker();
            framesetOk_ = false;
            mode_ = InsertionMode::InTemplate;
            templateModes_.push_back(InsertionMode::InTemplate);
            return true;
        case head:
            parseError("unexpected-start-tag");
            return true;
        default:
            break;
        }
        break;
    case TokenType::EndTag:
        switch (tag_) {
        case head:
            pop();
            mode_ = InsertionMode::AfterHead;
            return true;
        // These end tags close the head implicitly through the code after the switch and are then
        // processed again after head.
        case body: case html: case br:
            break;
        case template_:
            if (!hasTemplateOnStack()) {
                parseError("unexpected-end-tag");
                return true;
            }
            // The thorough variant also closes table parts left open inside the template, so that
            // they do not count as errors in the check that follows.
            generateImpliedEndTagsThoroughly();
            if (!currentNode().is(template_)) parseError("end-tag-too-early");
            popUntil(template_);
            clearFormattingToLastMarker();
            templateModes_.pop_back();
            // This has to come last, because the new mode is worked out from the stack and
            // templateModes_ as they stand once the template has gone.
            resetInsertionMode();
            return true;
        default:
            parseError("unexpected-end-tag");
            return true;
        }
        break;
    default:
        break;
    }
    // Pops the head element, which is the current node when the mode is in head. Other modes call
    // this function just for tokens that the cases above deal with and return from, so the pop
    // cannot remove an element of theirs.
    pop();
    mode_ = InsertionMode::AfterHead;
    return false;
}

// "13.2.6.4.5 The "in head noscript" insertion mode".
bool TreeConstruction::inHeadNoscript() {
    switch (token_->type) {
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        if (tag_ == html) return inBody();
        // These are handled as in head while mode_ stays in head noscript, so the elements land
        // inside the noscript.
        if (oneOf(tag_, basefont, bgsound, link, meta, noframes, style)) return inHead();
        if (oneOf(tag_, head, noscript)) {
            parseError("unexpected-start-tag");
            return true;
        }
        break;
    case TokenType::EndTag:
        if (tag_ == noscript) {
            pop();
            mode_ = InsertionMode::InHead;
            return true;
        }
        // A br end tag is the one unmatched end tag that is not dropped; it closes the noscript
        // below and is then tried again in head.
        if (tag_ != br) {
            parseError("unexpected-end-tag");
            return true;
        }
        break;
    case TokenType::Character:
        insertCharacters(takeLeadingWhitespace());
        if (chars_.empty()) return true;
        break;
    case TokenType::Comment:
        return inHead();
    default:
        break;
    }
    // Content that is not allowed here ends the noscript early. The token goes back to inHead,
    // which normally closes the head in turn, so the content ends up in the body.
    parseError("unexpected-token-in-noscript");
    pop();
    mode_ = InsertionMode::InHead;
    return false;
}

// "13.2.6.4.6 The "after head" insertion mode".
bool TreeConstruction::afterHead() {
    switch (token_->type) {
    case TokenType::Character:
        insertCharacters(takeLeadingWhitespace());
        if (chars_.empty()) return true;
        break;
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        switch (tag_) {
        case html:
            return inBody();
        case body:
            insertHtmlElement();
            // A body tag written by the author rules out a later frameset. The implied body at the
            // end of this function leaves the flag alone, so a frameset can still replace that
            // one.
            framesetOk_ = false;
            mode_ = InsertionMode::InBody;
            return true;
        case frameset:
            insertHtmlElement();
            mode_ = InsertionMode::InFrameset;
            return true;
        case base: case basefont: case bgsound: case link: case meta: case noframes: case script:
        case style: case template_: case title: {
            parseError("unexpected-start-tag-out-of-head");
            // The closed head is pushed again so that it is the current node and inHead inserts
            // into it. It is put on the stack alone; the tree already contains it.
            OpenElement headElement = head_;
            push(headElement);
            bool done = inHead();
            // The head is looked up by serial instead of being popped, because inHead may have
            // left an element open above it. After a template start tag, for example, the stack is
            // html, head, template, and just the middle entry must go.
            std::size_t at = stackIndexOf(headElement.serial);
            if (at < stack_.size()) removeFromStack(at);
            return done;
        }
        case head:
            parseError("unexpected-start-tag");
            return true;
        default:
            break;
        }
        break;
    case TokenType::EndTag:
        // The template may have been opened from this mode by the case above, so its end tag has
        // to be accepted here too.
        if (tag_ == template_) return inHead();
        if (!oneOf(tag_, body, html, br)) {
            parseError("unexpected-end-tag");
            return true;
        }
        break;
    default:
        break;
    }
    // Everything else implies a body without attributes, and the token is then processed inside
    // it.
    insertHtmlElement(body);
    mode_ = InsertionMode::InBody;
    return false;
}

// "13.2.6.4.7 The "in body" insertion mode".
bool TreeConstruction::inBody() {
    switch (token_->type) {
    case TokenType::Character:
        bodyCharacters(chars_);
        // The text has been consumed in full, so the unread view is emptied before the token is
        // reported as done.
        chars_ = {};
        return true;
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        return inBodyStartTag();
    case TokenType::EndTag:
        return inBodyEndTag();
    case TokenType::EndOfFile:
        // Open templates have to be unwound first. inTemplate closes one and returns false, so the
        // end of file comes back here until none is left.
        if (!templateModes_.empty()) return inTemplate();
        return true;
    }
    return true;
}

bool TreeConstruction::inBodyStartTag() {
    switch (tag_) {
    case html:
        parseError("non-html-root");
        // Inside a template the tag must not alter the root of the surrounding document.
        if (hasTemplateOnStack()) return true;
        buildAttributes(token_->attributes, Namespace::HTML);
        // Attributes the root already has keep their values; a repeated html tag can just add new
        // ones.
        sink_.addAttributesIfMissing(stack_[0].node, {sinkAttributes_.data(), sinkAttributes_.size()});
        return true;
    case base: case basefont: case bgsound: case link: case meta: case noframes: case script:
    case style: case template_: case title:
        return inHead();
    case body:
        parseError("unexpected-start-tag");
        // The body, when there is one, is the second entry of the stack. In a fragment the stack
        // may hold the root alone, so the size is tested before index 1 is read.
        if (stack_.size() == 1 || !stack_[1].is(body) || hasTemplateOnStack()) return true;
        framesetOk_ = false;
        buildAttributes(token_->attributes, Namespace::HTML);
        sink_.addAttributesIfMissing(stack_[1].node, {sinkAttributes_.data(), sinkAttributes_.size()});
        return true;
    case frameset:
        parseError("unexpected-start-tag");
        // A frameset can replace the body only while nothing has cleared framesetOk_, that is,
        // before any visible text or other content that counts as real.
        if (stack_.size() == 1 || !stack_[1].is(body) || !framesetOk_) return true;
        // Detaches the whole body from the tree, then pops down to the root, so the frameset takes
        // its place as a child of html. The node has to be detached while its stack entry still
        // exists.
        sink_.removeFromParent(stack_[1].node);
        while (stack_.size() > 1) pop();
        insertHtmlElement();
        mode_ = InsertionMode::InFrameset;
        return true;
    case address: case article: case aside: case blockquote: case center: case details:
    case dialog: case dir: case div: case dl: case fieldset: case figcaption: case figure:
    case footer: case header: case hgroup: case main: case menu: case nav: case ol: case p:
    case search: case section: case summary: case ul:
        // A block element ends an open paragraph. Button scope keeps a p that lies outside a
        // button from being closed by a block inside that button.
        if (hasInScope(p, Scope::Button)) closePElement();
        insertHtmlElement();
        return true;
    case h1: case h2: case h3: case h4: case h5: case h6:
        if (hasInScope(p, Scope::Button)) closePElement();
        // Only the current node is examined. An h2 directly inside an open h1 closes the h1, but
        // if a b is open between them, the h2 is nested.
        if (currentNode().ns == Namespace::HTML && isHeading(currentNode().name)) {
            parseError("unexpected-start-tag");
            pop();
        }
        insertHtmlElement();
        return true;
    case pre: case listing:
        if (hasInScope(p, Scope::Button)) closePElement();
        insertHtmlElement();
        // Asks for a newline directly after the start tag to be left out, so that authors can
        // begin the text on its own line.
        skipNewline_ = true;
        framesetOk_ = false;
        return true;
    case form: {
        bool templateOpen = hasTemplateOnStack();
        // Forms do not nest: while form_ is set, a second form tag is dropped. Inside a template
        // form_ is neither consulted nor set, so template content cannot disturb the form outside.
        if (form_.node && !templateOpen) {
            parseError("unexpected-start-tag");
            return true;
        }
        if (hasInScope(p, Scope::Button)) closePElement();
        OpenElement element = insertHtmlElement();
        if (!templateOpen) form_ = element;
        return true;
    }
    case li: case dd: case dt: {
        framesetOk_ = false;
        // The walk down from the current node stops at the first li (dd or
        // dt) element, closing it, or at the first special element other
        // than address, div and p: whichever is higher. Both are special.
        std::size_t at = tag_ == li ? topmostIndex(li) : std::max(topmostIndex(dd), topmostIndex(dt));
        // Positions count from 1, and 0 means not found. With html, body, ul, li, b open, the li
        // is at 4 and the nearest stop is no higher, so the li is closed. With html, body, ul, li,
        // ul, the inner ul stops the walk at 5, and the outer li stays open for the nested list.
        if (at != 0 && at >= topmostMarked(ListStop)) {
            Atom match = stack_[at - 1].name;
            // The matched name is exempt from the implied end tags, so that the element itself is
            // still there for the check and for popUntil. For dd and dt it may differ from tag_,
            // as when a dd closes a dt.
            generateImpliedEndTags(match);
            if (!currentNode().is(match)) parseError("end-tag-too-early");
            popUntil(match);
        }
        if (hasInScope(p, Scope::Button)) closePElement();
        insertHtmlElement();
        return true;
    }
    case plaintext:
        if (hasInScope(p, Scope::Button)) closePElement();
        insertHtmlElement();
        // The tokenizer does not leave this state again, so the rest of the input becomes text.
        requestState(TokenizerState::PLAINTEXT);
        return true;
    case button:
        // Buttons do not nest either: a second one first closes the open one along with everything
        // inside it.
        if (hasInScope(button)) {
            parseError("unexpected-start-tag-implies-end-tag");
            generateImpliedEndTags();
            popUntil(button);
        }
        reconstructFormattingElements();
        insertHtmlElement();
        framesetOk_ = false;
        return true;
    case a: {
        // Searches back from the newest formatting entry to the last marker, so a link outside a
        // table cell or an object is not affected by one inside it.
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            if (formatting_[i].isMarker()) break;
            if (formatting_[i].name == a) {
                parseError("unexpected-start-tag-implies-end-tag");
                // The serial is saved first because the adoption agency may remove or reorder
                // entries, after which the index i can no longer be relied on. For the same reason
                // the loop ends after one match.
                std::uint32_t serial = formatting_[i].serial;
                // anyOtherEndTag works from tag_, which here equals the name given to
                // adoptionAgency, so the start tag acts as its own end tag.
                if (!adoptionAgency(a)) anyOtherEndTag();
                // The agency may have removed the old link from one list, from both or from
                // neither. Each is searched again by serial, and an index equal to the size means
                // that it has already gone.
                std::size_t at = formattingIndexOf(serial);
                if (at < formatting_.size()) removeFormattingEntry(at);
                at = stackIndexOf(serial);
                if (at < stack_.size()) removeFromStack(at);
                break;
            }
        }
        reconstructFormattingElements();
        // Listed as a formatting element as well as opened, so that it can be reopened if a
        // misnested end tag closes it too soon.
        pushFormattingElement(insertHtmlElement());
        return true;
    }
    case b: case big: case code: case em: case font: case i: case s: case small: case strike:
    case strong: case tt: case u:
        reconstructFormattingElements();
        pushFormattingElement(insertHtmlElement());
        return true;
    case nobr:
        // This runs before the scope test because reopening formatting elements may itself bring a
        // nobr back into scope.
        reconstructFormattingElements();
        if (hasInScope(nobr)) {
            parseError("unexpected-start-tag-implies-end-tag");
            if (!adoptionAgency(nobr)) anyOtherEndTag();
            // Closing the old nobr may have closed other formatting elements with it, so they are
            // reopened before the new one goes in.
            reconstructFormattingElements();
        }
        pushFormattingElement(insertHtmlElement());
        return true;
    case applet: case marquee: case object:
        reconstructFormattingElements();
        insertHtmlElement();
        // The marker keeps formatting from outside from being reopened within this element; the
        // matching end tag clears the list back to it.
        pushMarker();
        framesetOk_ = false;
        return true;
    case table:
        // In quirks mode a table may stand inside an open paragraph; in the other modes it ends
        // the paragraph.
        if (quirks_ != QuirksMode::Quirks && hasInScope(p, Scope::Button)) closePElement();
        insertHtmlElement();
        framesetOk_ = false;
        mode_ = InsertionMode::InTable;
        return true;
    case area: case br: case embed: case img: case keygen: case wbr:
        reconstructFormattingElements();
        insertHtmlElement();
        pop();
        selfClosingAcknowledged_ = true;
        framesetOk_ = false;
        return true;
    case input:
        // When the fragment's context is a select, there is no select on the stack to close, so
        // the input is simply dropped.
        if (fragment_ && context_.is(select)) {
            parseError("unexpected-input-in-select");
            return true;
        }
        // An input cannot live in a select, so the select is closed and the input is inserted
        // after it.
        if (hasInScope(select)) {
            parseError("unexpected-input-in-select");
            popUntil(select);
        }
        reconstructFormattingElements();
        insertHtmlElement();
        pop();
        selfClosingAcknowledged_ = true;
        // A hidden input shows nothing, so it does not stop a later frameset from replacing the
        // body.
        if (!isHiddenInput(*token_)) framesetOk_ = false;
        return true;
    case param: case source: case track:
        insertHtmlElement();
        pop();
        selfClosingAcknowledged_ = true;
        return true;
    case hr:
        if (hasInScope(p, Scope::Button)) closePElement();
        if (hasInScope(select)) {
            // The implied end tags close an open option or optgroup, so the rule becomes a child
            // of the select. If one is still in scope afterwards, something else was open inside
            // it, and that is an error.
            generateImpliedEndTags();
            if (hasInScope(option) || hasInScope(optgroup)) parseError("unexpected-hr-in-option");
        }
        insertHtmlElement();
        pop();
        selfClosingAcknowledged_ = true;
        framesetOk_ = false;
        return true;
    case image:
        // Treated as <img>: elements are named from the atom, so the token
        // itself is left as the tokenizer made it.
        parseError("unexpected-start-tag-treated-as");
        tag_ = img;
        // The token is dispatched again with the changed atom and so reaches the img case. From a
        // table mode it passes through foster parenting a second time.
        return false;
    case textarea:
        insertHtmlElement();
        // Set up by hand instead of through genericRawText because a leading newline must be
        // skipped as well. originalMode_ has to be saved before mode_ is overwritten, since text()
        // returns to it.
        skipNewline_ = true;
        requestState(TokenizerState::RCDATA);
        originalMode_ = mode_;
        framesetOk_ = false;
        mode_ = InsertionMode::Text;
        return true;
    case xmp:
        if (hasInScope(p, Scope::Button)) closePElement();
        reconstructFormattingElements();
        framesetOk_ = false;
        genericRawText(TokenizerState::RAWTEXT);
        return true;
    case iframe:
        framesetOk_ = false;
        genericRawText(TokenizerState::RAWTEXT);
        return true;
    // Unlike iframe and xmp, this leaves framesetOk_ as it is.
    case noembed:
        genericRawText(TokenizerState::RAWTEXT);
        return true;
    case noscript:
        // Without scripting the element is an ordinary one whose content is parsed, so the case
        // leaves the switch for the general rule at the end.
        if (scripting_) {
            genericRawText(TokenizerState::RAWTEXT);
            return true;
        }
        break;
    case select:
        if (fragment_ && context_.is(select)) {
            parseError("unexpected-select-in-select");
            return true;
        }
        // A select start tag inside an open select works as its end tag: the open one is closed
        // and no new one is created.
        if (hasInScope(select)) {
            parseError("unexpected-select-in-select");
            popUntil(select);
            return true;
        }
        reconstructFormattingElements();
        insertHtmlElement();
        framesetOk_ = false;
        return true;
    case option:
        if (hasInScope(select)) {
            // Closes a previous option but spares an open optgroup, so that the new option joins
            // the same group.
            generateImpliedEndTags(optgroup);
            if (hasInScope(option)) parseError("unexpected-start-tag-implies-end-tag");
        } else if (currentNode().is(option)) {
            // Outside a select just the current node is tested; an option with another element
            // open inside it is left open.
            pop();
        }
        reconstructFormattingElements();
        insertHtmlElement();
        return true;
    case optgroup:
        if (hasInScope(select)) {
            // No name is spared here, so both a previous option and a previous optgroup are closed
            // and groups do not nest.
            generateImpliedEndTags();
            if (hasInScope(option) || hasInScope(optgroup)) parseError("unexpected-start-tag-implies-end-tag");
        } else if (currentNode().is(option)) {
            pop();
        }
        reconstructFormattingElements();
        insertHtmlElement();
        return true;
    case rb: case rtc:
        if (hasInScope(ruby)) {
            // Ends an open rb, rt, rp or rtc so that the new annotation becomes a direct child of
            // the ruby.
            generateImpliedEndTags();
            if (!currentNode().is(ruby)) parseError("unexpected-start-tag");
        }
        insertHtmlElement();
        return true;
    case rp: case rt:
        if (hasInScope(ruby)) {
            // An open rtc is spared because rp and rt may also be its children.
            generateImpliedEndTags(rtc);
            if (!currentNode().is(ruby) && !currentNode().is(rtc)) parseError("unexpected-start-tag");
        }
        insertHtmlElement();
        return true;
    case math:
        reconstructFormattingElements();
        insertForeignElement(Namespace::MathML);
        return true;
    case svg:
        reconstructFormattingElements();
        insertForeignElement(Namespace::SVG);
        return true;
    case caption: case col: case colgroup: case frame: case head: case tbody: case td:
    case tfoot: case th: case thead: case tr:
        // These tags have meaning just inside a table, a frameset or the document's outer
        // structure. In body the tag is dropped, but the text that follows it is still parsed.
        parseError("unexpected-start-tag-ignored");
        return true;
    default:
        break;
    }
    // Any other start tag.
    reconstructFormattingElements();
    // Covers every name without a rule of its own, and noscript when scripting is off.
    insertHtmlElement();
    return true;
}

bool TreeConstruction::inBodyEndTag() {
    switch (tag_) {
    case template_:
        return inHead();
    case body:
        if (!hasInScope(body)) {
            parseError("unexpected-end-tag");
            return true;
        }
        // The body stays on the stack. If more content follows, afterBody just switches the mode
        // back, and the content is added to the same body.
        mode_ = InsertionMode::AfterBody;
        return true;
    case html:
        if (!hasInScope(body)) {
            parseError("unexpected-end-tag");
            return true;
        }
        mode_ = InsertionMode::AfterBody;
        // Handled as if the body had been closed first; the same token then reaches afterBody,
        // which deals with the html end tag proper.
        return false;
    case address: case article: case aside: case blockquote: case button: case center:
    case details: case dialog: case dir: case div: case dl: case fieldset: case figcaption:
    case figure: case footer: case header: case hgroup: case listing: case main: case menu:
    case nav: case ol: case pre: case search: case section: case select: case summary: case ul:
        // An end tag without a matching element in scope is ignored, which also guarantees that
        // popUntil below finds its target.
        if (!hasInScope(tag_)) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags();
        if (!currentNode().is(tag_)) parseError("end-tag-too-early");
        popUntil(tag_);
        return true;
    case form:
        if (!hasTemplateOnStack()) {
            // The remembered form is copied and forgotten before the checks, so a new form may
            // start even when this end tag turns out to be unusable.
            OpenElement node = form_;
            form_ = {};
            // The test goes by serial instead of by name because the element has to be the
            // remembered form and not just any form in scope.
            if (!node.node || !hasSerialInScope(node.serial)) {
                parseError("unexpected-end-tag");
                return true;
            }
            generateImpliedEndTags();
            if (currentNode().serial != node.serial) parseError("end-tag-too-early-ignored");
            // Just the form leaves the stack, and elements open inside it stay open. With html,
            // body, form, div the result is html, body, div.
            removeFromStack(stackIndexOf(node.serial));
            return true;
        }
        // Within a template form_ is not used, so the form is found by name and closed with
        // everything above it.
        if (!hasInScope(form)) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags();
        if (!currentNode().is(form)) parseError("end-tag-too-early-ignored");
        popUntil(form);
        return true;
    case p:
        if (!hasInScope(p, Scope::Button)) {
            parseError("unexpected-end-tag");
            // An unmatched p end tag produces an empty paragraph: one is inserted here and closed
            // at once below.
            insertHtmlElement(p);
        }
        closePElement();
        return true;
    case li:
        // List item scope also stops at lists, so an end tag in a nested list cannot close an item
        // of the outer list.
        if (!hasInScope(li, Scope::ListItem)) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags(li);
        if (!currentNode().is(li)) parseError("end-tag-too-early");
        popUntil(li);
        return true;
    case dd: case dt:
        if (!hasInScope(tag_)) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags(tag_);
        if (!currentNode().is(tag_)) parseError("end-tag-too-early");
        popUntil(tag_);
        return true;
    case h1: case h2: case h3: case h4: case h5: case h6:
        // Any heading level will do. An h2 end tag closes an open h1, with an error because the
        // names differ.
        if (!hasHeadingInScope()) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags();
        if (!currentNode().is(tag_)) parseError("end-tag-too-early");
        popUntilHeading();
        return true;
    case a: case b: case big: case code: case em: case font: case i: case nobr: case s:
    case small: case strike: case strong: case tt: case u:
        // A false result from adoptionAgency means that the tag is to be handled like an ordinary
        // end tag.
        if (!adoptionAgency(tag_)) anyOtherEndTag();
        return true;
    case applet: case marquee: case object:
        if (!hasInScope(tag_)) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags();
        if (!currentNode().is(tag_)) parseError("end-tag-too-early");
        popUntil(tag_);
        // Drops the formatting entries made since the start tag, together with the marker that it
        // pushed.
        clearFormattingToLastMarker();
        return true;
    case br:
        // Treated as a <br> start tag without attributes.
        parseError("unexpected-end-tag-treated-as");
        reconstructFormattingElements();
        // The element is created from the atom, so attributes written on the end tag are not
        // carried over.
        insertHtmlElement(br);
        pop();
        framesetOk_ = false;
        return true;
    default:
        anyOtherEndTag();
        return true;
    }
}

// "Any other end tag" in body: the walk down the stack stops at the first
// element of the token's name (close it) or the first special element
// (ignore the token), whichever is higher.
void TreeConstruction::anyOtherEndTag() {
    std::size_t match = topmostIndex(tag_);
    // With html, body, span, b open, a span end tag gives match 3 and the nearest special element
    // is body at 2, so the span may close. With html, body, span, div it would be 3 against 4, and
    // the token is ignored.
    if (match == 0 || match < topmostMarked(Special)) {
        parseError("unexpected-end-tag");
        return;
    }
    // The token's own name is spared, so the stack does not shrink below match here. The loop then
    // pops until the matched element is gone: for match 3 and four open elements it pops twice and
    // leaves two.
    generateImpliedEndTags(tag_);
    if (!currentNode().is(tag_)) parseError("end-tag-too-early");
    while (stack_.size() >= match) pop();
}

// "13.2.6.4.8 The "text" insertion mode".
bool TreeConstruction::text() {
    switch (token_->type) {
    case TokenType::Character:
        // Raw text goes in as it is, without reopening formatting elements or touching
        // framesetOk_.
        insertCharacters(chars_);
        chars_ = {};
        return true;
    case TokenType::EndOfFile:
        // The unclosed element is popped and the saved mode restored, so that the end of file can
        // then be handled by the mode that was interrupted.
        parseError("expected-named-closing-tag-but-got-eof");
        pop();
        mode_ = originalMode_;
        return false;
    case TokenType::EndTag:
        // The name is not compared: in the raw text states the tokenizer emits an end tag only
        // when it matches the open element.
        pop();
        mode_ = originalMode_;
        return true;
    default:
        return true;
    }
}

// "13.2.6.4.9 The "in table" insertion mode".
bool TreeConstruction::inTable() {
    switch (token_->type) {
    case TokenType::Character: {
        const OpenElement &node = currentNode();
        // Text directly inside table structure has to be collected first, since whether it may
        // stay depends on the whole run. With any other current node, it goes straight to foster
        // parenting below.
        if (node.is(table) || node.is(tbody) || node.is(template_) || node.is(tfoot) ||
            node.is(thead) || node.is(tr)) {
            pendingTableChars_.clear();
            pendingTableCharsNonSpace_ = false;
            // The saved mode may be in table body or in row, as both pass their leftover tokens to
            // this function. Those modes must be resumed afterwards, not plain in table.
            originalMode_ = mode_;
            mode_ = InsertionMode::InTableText;
            return false;
        }
        break;
    }
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        switch (tag_) {
        case caption:
            clearStackBackTo(isTableContext);
            // Keeps formatting inside the caption apart from the rest; inCaption clears back to
            // this marker when the caption ends.
            pushMarker();
            insertHtmlElement();
            mode_ = InsertionMode::InCaption;
            return true;
        case colgroup:
            clearStackBackTo(isTableContext);
            insertHtmlElement();
            mode_ = InsertionMode::InColumnGroup;
            return true;
        case col:
            clearStackBackTo(isTableContext);
            // A col without a colgroup gets an implied one, and the token is then handled again
            // inside it.
            insertHtmlElement(colgroup);
            mode_ = InsertionMode::InColumnGroup;
            return false;
        case tbody: case tfoot: case thead:
            clearStackBackTo(isTableContext);
            insertHtmlElement();
            mode_ = InsertionMode::InTableBody;
            return true;
        case td: case th: case tr:
            clearStackBackTo(isTableContext);
            // Rows and cells need a section, so a tbody is implied. For a td, inTableBody then
            // supplies the tr in the same way and inRow at last inserts the cell.
            insertHtmlElement(tbody);
            mode_ = InsertionMode::InTableBody;
            return false;
        case table:
            parseError("unexpected-start-tag-implies-end-tag");
            // A table tag directly within a table closes the open one, and the new table is
            // processed after it instead of being nested. If no table is in scope there is nothing
            // to close, and the tag is dropped.
            if (!hasInScope(table, Scope::Table)) return true;
            popUntil(table);
            resetInsertionMode();
            return false;
        case style: case script: case template_:
            return inHead();
        case input:
            // Only a hidden input may stay in the table; a visible one leaves the switch and is
            // foster parented.
            if (!isHiddenInput(*token_)) break;
            parseError("unexpected-hidden-input-in-table");
            insertHtmlElement();
            pop();
            selfClosingAcknowledged_ = true;
            return true;
        case form:
            parseError("unexpected-form-in-table");
            if (hasTemplateOnStack() || form_.node) return true;
            form_ = insertHtmlElement();
            // The form is closed at once and stays empty in the tree, but form_ still refers to
            // it, so later form tags are dropped until an end tag clears it.
            pop();
            return true;
        default:
            break;
        }
        break;
    case TokenType::EndTag:
        switch (tag_) {
        case table:
            if (!hasInScope(table, Scope::Table)) {
                parseError("unexpected-end-tag");
                return true;
            }
            popUntil(table);
            resetInsertionMode();
            return true;
        case body: case caption: case col: case colgroup: case html: case tbody: case td:
        case tfoot: case th: case thead: case tr:
            parseError("unexpected-end-tag");
            return true;
        case template_:
            return inHead();
        default:
            break;
        }
        break;
    case TokenType::EndOfFile:
        return inBody();
    }
    // Anything else: foster parenting.
    parseError("unexpected-token-in-table");
    // While the flag is set, nodes that would be added to table structure are placed before the
    // table instead. It covers just this one call and must be cleared before returning, or later
    // valid table content would be moved as well.
    fosterParenting_ = true;
    bool done = inBody();
    fosterParenting_ = false;
    return done;
}

// "13.2.6.4.10 The "in table text" insertion mode".
bool TreeConstruction::inTableText() {
    if (token_->type == TokenType::Character) {
        // The run may arrive in several tokens, so characters are collected without NULs until
        // some other token ends it. A single character that is not whitespace decides for the
        // whole run: two spaces followed by "x" are all moved out together.
        std::string_view text = chars_;
        chars_ = {};
        while (!text.empty()) {
            const void *nul = std::memchr(text.data(), '\0', text.size());
            std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - text.data()) : text.size();
            pendingTableChars_.append(text.data(), n);
            if (!pendingTableCharsNonSpace_)
                for (std::size_t k = 0; k < n; ++k)
                    if (!isWhitespace(text[k])) {
                        pendingTableCharsNonSpace_ = true;
                        break;
                    }
            if (n < text.size()) {
                parseError("unexpected-null-character");
                ++n;
            }
            text.remove_prefix(n);
        }
        return true;
    }
    // Text with visible content goes before the table by the in body rules, with formatting
    // reopened. Pure whitespace stays where it was found.
    if (pendingTableCharsNonSpace_) {
        parseError("unexpected-character-in-table");
        fosterParenting_ = true;
        bodyCharacters(pendingTableChars_);
        fosterParenting_ = false;
    } else {
        insertCharacters(pendingTableChars_);
    }
    pendingTableChars_.clear();
    pendingTableCharsNonSpace_ = false;
    // The token that ended the run has not been looked at yet, so it is returned for processing in
    // the mode that was interrupted.
    mode_ = originalMode_;
    return false;
}

// "13.2.6.4.11 The "in caption" insertion mode".
bool TreeConstruction::inCaption() {
    TokenType type = token_->type;
    bool closesCaption =
        (type == TokenType::EndTag && (tag_ == caption || tag_ == table)) ||
        (type == TokenType::StartTag &&
         oneOf(tag_, caption, col, colgroup, tbody, td, tfoot, th, thead, tr));
    if (closesCaption) {
        // In a fragment the caption may be just the context and not on the stack; then there is
        // nothing to close and the token is dropped.
        if (!hasInScope(caption, Scope::Table)) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags();
        if (!currentNode().is(caption)) parseError("end-tag-too-early");
        popUntil(caption);
        clearFormattingToLastMarker();
        mode_ = InsertionMode::InTable;
        // The caption's own end tag is used up here. A table end tag or the start of another table
        // part has merely implied the close and must still be processed in table.
        return type == TokenType::EndTag && tag_ == caption;
    }
    if (type == TokenType::EndTag &&
        oneOf(tag_, body, col, colgroup, html, tbody, td, tfoot, th, thead, tr)) {
        parseError("unexpected-end-tag");
        return true;
    }
    return inBody();
}

// "13.2.6.4.12 The "in column group" insertion mode".
bool TreeConstruction::inColumnGroup() {
    switch (token_->type) {
    case TokenType::Character:
        // Whitespace stays in the column group. What remains after it closes the group and is
        // processed as table text.
        insertCharacters(takeLeadingWhitespace());
        if (chars_.empty()) return true;
        break;
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        if (tag_ == html) return inBody();
        if (tag_ == col) {
            insertHtmlElement();
            pop();
            selfClosingAcknowledged_ = true;
            return true;
        }
        if (tag_ == template_) return inHead();
        break;
    case TokenType::EndTag:
        if (tag_ == colgroup) {
            // The current node may be a template instead, because inTemplate selects this mode
            // when it meets a col.
            if (!currentNode().is(colgroup)) {
                parseError("unexpected-end-tag");
                return true;
            }
            pop();
            mode_ = InsertionMode::InTable;
            return true;
        }
        if (tag_ == col) {
            parseError("unexpected-end-tag");
            return true;
        }
        if (tag_ == template_) return inHead();
        break;
    case TokenType::EndOfFile:
        return inBody();
    }
    if (!currentNode().is(colgroup)) {
        parseError("unexpected-token-in-column-group");
        // Without a colgroup to close, the token is dropped, including any characters not yet
        // read.
        chars_ = {};
        return true;
    }
    // The implied end of the group; the same token then continues in table.
    pop();
    mode_ = InsertionMode::InTable;
    return false;
}

// "13.2.6.4.13 The "in table body" insertion mode".
bool TreeConstruction::inTableBody() {
    TokenType type = token_->type;
    if (type == TokenType::StartTag && tag_ == tr) {
        clearStackBackTo(isTableBodyContext);
        insertHtmlElement();
        mode_ = InsertionMode::InRow;
        return true;
    }
    if (type == TokenType::StartTag && (tag_ == th || tag_ == td)) {
        parseError("unexpected-cell-in-table-body");
        clearStackBackTo(isTableBodyContext);
        // A cell without a row gets an implied tr, and inRow then inserts the cell itself.
        insertHtmlElement(tr);
        mode_ = InsertionMode::InRow;
        return false;
    }
    if (type == TokenType::EndTag && oneOf(tag_, tbody, tfoot, thead)) {
        // Without this test, clearing could stop at a template or the root, and the pop below
        // would remove that element instead of a section.
        if (!hasInScope(tag_, Scope::Table)) {
            parseError("unexpected-end-tag");
            return true;
        }
        clearStackBackTo(isTableBodyContext);
        pop();
        mode_ = InsertionMode::InTable;
        return true;
    }
    if ((type == TokenType::StartTag && oneOf(tag_, caption, col, colgroup, tbody, tfoot, thead)) ||
        (type == TokenType::EndTag && tag_ == table)) {
        // Any of the three sections will do, since the token names the next part and not the one
        // that is open. In a template whose content begins with a tr there may be no section at
        // all, and the token is ignored.
        if (!hasInScope(tbody, Scope::Table) && !hasInScope(thead, Scope::Table) &&
            !hasInScope(tfoot, Scope::Table)) {
            parseError("unexpected-token-in-table-body");
            return true;
        }
        clearStackBackTo(isTableBodyContext);
        pop();
        mode_ = InsertionMode::InTable;
        return false;
    }
    if (type == TokenType::EndTag && oneOf(tag_, body, caption, col, colgroup, html, td, th, tr)) {
        parseError("unexpected-end-tag");
        return true;
    }
    // The remaining tokens follow the table rules while mode_ stays in table body, so the section
    // is resumed afterwards.
    return inTable();
}

// "13.2.6.4.14 The "in row" insertion mode".
bool TreeConstruction::inRow() {
    TokenType type = token_->type;
    if (type == TokenType::StartTag && (tag_ == th || tag_ == td)) {
        clearStackBackTo(isTableRowContext);
        insertHtmlElement();
        mode_ = InsertionMode::InCell;
        // Each cell starts with a clean slate for formatting elements; inCell clears back to this
        // marker when the cell ends.
        pushMarker();
        return true;
    }
    if (type == TokenType::EndTag && tag_ == tr) {
        if (!hasInScope(tr, Scope::Table)) {
            parseError("unexpected-end-tag");
            return true;
        }
        clearStackBackTo(isTableRowContext);
        pop();
        mode_ = InsertionMode::InTableBody;
        return true;
    }
    if ((type == TokenType::StartTag && oneOf(tag_, caption, col, colgroup, tbody, tfoot, thead, tr)) ||
        (type == TokenType::EndTag && tag_ == table)) {
        // Guards the pop below, which would otherwise hit the template or root at which clearing
        // stops.
        if (!hasInScope(tr, Scope::Table)) {
            parseError("unexpected-token-in-row");
            return true;
        }
        clearStackBackTo(isTableRowContext);
        pop();
        mode_ = InsertionMode::InTableBody;
        return false;
    }
    if (type == TokenType::EndTag && oneOf(tag_, tbody, tfoot, thead)) {
        if (!hasInScope(tag_, Scope::Table)) {
            parseError("unexpected-end-tag");
            return true;
        }
        // The section is open but holds no row that could be closed, so the token is dropped
        // without reporting an error.
        if (!hasInScope(tr, Scope::Table)) return true;
        clearStackBackTo(isTableRowContext);
        pop();
        mode_ = InsertionMode::InTableBody;
        // The row has been closed by implication; the section's end tag is then handled by
        // inTableBody.
        return false;
    }
    if (type == TokenType::EndTag && oneOf(tag_, body, caption, col, colgroup, html, td, th)) {
        parseError("unexpected-end-tag");
        return true;
    }
    return inTable();
}

// "13.2.6.4.15 The "in cell" insertion mode".
bool TreeConstruction::inCell() {
    TokenType type = token_->type;
    if (type == TokenType::EndTag && (tag_ == td || tag_ == th)) {
        if (!hasInScope(tag_, Scope::Table)) {
            parseError("unexpected-end-tag");
            return true;
        }
        generateImpliedEndTags();
        if (!currentNode().is(tag_)) parseError("end-tag-too-early");
        popUntil(tag_);
        clearFormattingToLastMarker();
        mode_ = InsertionMode::InRow;
        return true;
    }
    if (type == TokenType::StartTag && oneOf(tag_, caption, col, colgroup, tbody, td, tfoot, th, thead, tr)) {
        // Either kind of cell will do, as the token does not say which one is open.
        if (!hasInScope(td, Scope::Table) && !hasInScope(th, Scope::Table)) {
            parseError("unexpected-token-in-cell");
            return true;
        }
        closeCell();
        return false;
    }
    if (type == TokenType::EndTag && oneOf(tag_, body, caption, col, colgroup, html)) {
        parseError("unexpected-end-tag");
        return true;
    }
    // An outer end tag closes the levels between one at a time. A table end tag met inside a cell
    // first ends the cell, then the row in inRow, then the section in inTableBody, and is finally
    // used up in inTable.
    if (type == TokenType::EndTag && oneOf(tag_, table, tbody, tfoot, thead, tr)) {
        if (!hasInScope(tag_, Scope::Table)) {
            parseError("unexpected-end-tag");
            return true;
        }
        closeCell();
        return false;
    }
    // Cell content is ordinary body content, including further tables.
    return inBody();
}

// "13.2.6.4.18 The "in template" insertion mode" (the two "in select" modes
// that stood before it are gone: select content is parsed in body).
bool TreeConstruction::inTemplate() {
    switch (token_->type) {
    case TokenType::Character: case TokenType::Comment: case TokenType::Doctype:
        // These say nothing about the kind of content the template holds, so the mode is left
        // undecided.
        return inBody();
    case TokenType::StartTag: {
        InsertionMode next;
        switch (tag_) {
        case base: case basefont: case bgsound: case link: case meta: case noframes: case script:
        case style: case template_: case title:
            return inHead();
        case caption: case colgroup: case tbody: case tfoot: case thead:
            next = InsertionMode::InTable;
            break;
        case col:
            next = InsertionMode::InColumnGroup;
            break;
        case tr:
            next = InsertionMode::InTableBody;
            break;
        case td: case th:
            next = InsertionMode::InRow;
            break;
        default:
            next = InsertionMode::InBody;
            break;
        }
        // The first telling start tag settles how the template's content is parsed. The choice
        // replaces the template's entry in templateModes_ as well as mode_, so that
        // resetInsertionMode finds it again after an inner table or template closes.
        templateModes_.back() = next;
        mode_ = next;
        return false;
    }
    case TokenType::EndTag:
        if (tag_ == template_) return inHead();
        parseError("unexpected-end-tag");
        return true;
    case TokenType::EndOfFile:
        // Ends the exchange with inBody, which calls here for as long as templateModes_ is not
        // empty. In a fragment that can hold without a template on the stack.
        if (!hasTemplateOnStack()) return true;
        parseError("eof-in-template");
        // Closes one template the way its end tag would, and the end of file is then processed
        // again for whatever encloses it.
        popUntil(template_);
        clearFormattingToLastMarker();
        templateModes_.pop_back();
        resetInsertionMode();
        return false;
    }
    return true;
}

// "13.2.6.4.19 The "after body" insertion mode".
bool TreeConstruction::afterBody() {
    switch (token_->type) {
    case TokenType::Character:
        // Whitespace after the body still goes into it, since the body has not left the stack.
        bodyCharacters(takeLeadingWhitespace());
        if (chars_.empty()) return true;
        break;
    case TokenType::Comment:
        // Attached to the root explicitly, as the current node is still inside the body.
        insertComment(stack_[0].node);
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        if (tag_ == html) return inBody();
        break;
    case TokenType::EndTag:
        if (tag_ == html) {
            // A fragment has no end of document to reach, so the tag is an error and the mode does
            // not change.
            if (fragment_) {
                parseError("unexpected-end-tag-after-body-innerhtml");
                return true;
            }
            mode_ = InsertionMode::AfterAfterBody;
            return true;
        }
        break;
    case TokenType::EndOfFile:
        return true;
    }
    parseError("unexpected-token-after-body");
    // Late content reopens nothing; changing the mode is enough to go on inside the open body.
    mode_ = InsertionMode::InBody;
    return false;
}

// "13.2.6.4.20 The "in frameset" insertion mode".
bool TreeConstruction::inFrameset() {
    switch (token_->type) {
    case TokenType::Character:
        insertWhitespaceOnly();
        return true;
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        switch (tag_) {
        case html:
            return inBody();
        case frameset:
            insertHtmlElement();
            return true;
        case frame:
            insertHtmlElement();
            pop();
            selfClosingAcknowledged_ = true;
            return true;
        case noframes:
            return inHead();
        default:
            break;
        }
        break;
    case TokenType::EndTag:
        if (tag_ == frameset) {
            // The root alone is on the stack, as in a fragment, and it must not be popped.
            if (stack_.size() == 1) {
                parseError("unexpected-frameset-in-frameset-innerhtml");
                return true;
            }
            pop();
            // The check comes after the pop because it concerns the parent: when an inner frameset
            // closes, its parent is a frameset too and the mode stays. In a fragment the mode does
            // not change at all.
            if (!fragment_ && !currentNode().is(frameset)) mode_ = InsertionMode::AfterFrameset;
            return true;
        }
        break;
    case TokenType::EndOfFile:
        if (stack_.size() != 1) parseError("eof-in-frameset");
        return true;
    }
    // Other tokens are dropped without a change of mode; a frameset page has no body to which they
    // could go.
    parseError("unexpected-token-in-frameset");
    return true;
}

// "13.2.6.4.21 The "after frameset" insertion mode".
bool TreeConstruction::afterFrameset() {
    switch (token_->type) {
    case TokenType::Character:
        insertWhitespaceOnly();
        return true;
    case TokenType::Comment:
        insertComment();
        return true;
    case TokenType::Doctype:
        parseError("unexpected-doctype");
        return true;
    case TokenType::StartTag:
        if (tag_ == html) return inBody();
        // The noframes content is inserted by the head rules, the same path that inFrameset uses.
        if (tag_ == noframes) return inHead();
        break;
    case TokenType::EndTag:
        if (tag_ == html) {
            mode_ = InsertionMode::AfterAfterFrameset;
            return true;
        }
        break;
    case TokenType::EndOfFile:
        return true;
    }
    // Unlike afterBody, this stays in its mode, so stray markup does not start a body.
    parseError("unexpected-token-after-frameset");
    return true;
}

// "13.2.6.4.22 The "after after body" insertion mode".
bool TreeConstruction::afterAfterBody() {
    switch (token_->type) {
    case TokenType::Comment:
        // The root has been closed by its end tag, so the comment becomes a child of the document,
        // beside html.
        insertComment(document_);
        return true;
    case TokenType::Doctype:
        return inBody();
    case TokenType::Character:
        // Whitespace does not leave this mode, but it is still added inside the body that is open
        // on the stack.
        bodyCharacters(takeLeadingWhitespace());
        if (chars_.empty()) return true;
        break;
    case TokenType::StartTag:
        if (tag_ == html) return inBody();
        break;
    case TokenType::EndOfFile:
        return true;
    default:
        break;
    }
    parseError("expected-eof-but-got-token");
    // Goes straight back to in body, without passing through after body, and the token is
    // processed there.
    mode_ = InsertionMode::InBody;
    return false;
}

// "13.2.6.4.23 The "after after frameset" insertion mode".
bool TreeConstruction::afterAfterFrameset() {
    switch (token_->type) {
    case TokenType::Comment:
        // Placed beside html in the document, whereas a comment after the frameset but before the
        // html end tag goes to the current node.
        insertComment(document_);
        return true;
    case TokenType::Doctype:
        return inBody();
    case TokenType::Character:
        insertWhitespaceOnly();
        return true;
    case TokenType::StartTag:
        if (tag_ == html) return inBody();
        if (tag_ == noframes) return inHead();
        break;
    case TokenType::EndOfFile:
        return true;
    default:
        break;
    }
    // End tags and the remaining start tags are reported and dropped; the mode is final and does
    // not fall back to an earlier one.
    parseError("expected-eof-but-got-token");
    return true;
}

}  // namespace xmllib::html
