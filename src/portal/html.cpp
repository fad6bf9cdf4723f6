/*
 * Reads HTML with libxml2 and answers questions about the tree: elements by tag, class, id or
 * XPath, and the text a reader would see. HtmlDocument owns the parsed tree, and HtmlNode is a
 * bare pointer into it, so a node must not be used after its document is gone. The searches
 * outside XPath share one walk, next_in_scope, which goes through the nodes in document order
 * without recursion. StopCheck counts the steps of the long walks and ends them with
 * HtmlReadStopped when the thread has been asked to stop. A null node or an unparsed document
 * gives empty results.
 */
#include "html.h"

#include "core/numbers.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QThread>

#include <limits>
#include <mutex>
#include <utility>

namespace {

std::once_flag parser_init_flag;

void ensure_parser_initialised() {
    // The first initialisation of the parser is not safe to race; readers run on worker threads.
    std::call_once(parser_init_flag, [] { xmlInitParser(); });
}

// Runs the initialisation while the program's static objects are being set up, ahead of the first
// page. The once_flag is constant-initialised, so it is ready by then. The HtmlDocument
// constructor makes the same call, which costs next to nothing once it has been done.
[[maybe_unused]] const bool parser_initialised_at_start = [] {
    ensure_parser_initialised();
    return true;
}();

// libxml2 holds text as unsigned bytes in UTF-8. Only the pointer type changes; the result still
// belongs to the tree.
const char* as_chars(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

bool is_element(const xmlNode* node) {
    return node != nullptr && node->type == XML_ELEMENT_NODE;
}

// Plain ASCII folding, independent of the locale; bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compared in place: this runs for every node of a page walk, so no length count first.
bool name_is(const xmlChar* name, std::string_view wanted) {
    if (name == nullptr)
        return false;
    std::size_t i = 0;
    for (; name[i] != 0; ++i) {
        // The length test must come before wanted[i] is read. "tdx" against "td" stops here at i =
        // 2; "t" against "td" leaves the loop with i = 1 and fails the final comparison.
        if (i == wanted.size() ||
            lower_ascii(static_cast<char>(name[i])) != lower_ascii(wanted[i])) {
            return false;
        }
    }
    return i == wanted.size();
}

bool has_tag(const xmlNode* node, std::string_view tag) {
    return is_element(node) && name_is(node->name, tag);
}

// The next node after `node` in document order without leaving `scope`; `descend` false skips
// the node's own children. Only elements (and the document) are entered.
xmlNode* next_in_scope(xmlNode* node, const xmlNode* scope, bool descend) {
    // Other node kinds are not entered because their children may lie outside the walk: an entity
    // reference, for one, points to its declaration.
    if (descend && node->children != nullptr &&
        (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
         node->type == XML_HTML_DOCUMENT_NODE)) {
        return node->children;
    }
    // Climbs until some ancestor has a next sibling. From the text in a row's last cell it goes up
    // through td and tr to the next row. Reaching `scope` ends the walk, so the siblings of
    // `scope` are not visited.
    while (node != nullptr && node != scope) {
        if (node->next != nullptr)
            return node->next;
        node = node->parent;
    }
    return nullptr;
}

// Counts the nodes of a walk and, every few thousand, asks whether the thread doing it has been
// asked to stop (the window closing), so a huge page never holds the close up.
class StopCheck {
public:
    void step() {
        // The first question comes at step 4096, so a shorter walk never asks. The count belongs
        // to one walk, as each search makes its own StopCheck.
        if (++_count % 4096 != 0)
            return;
        const QThread* thread = QThread::currentThread();
        if (thread != nullptr && thread->isInterruptionRequested())
            throw HtmlReadStopped();
    }

private:
    std::size_t _count = 0;
};

// The first node below `scope` (exclusive) in document order that `match` accepts.
template <typename Match>
xmlNode* find_first(xmlNode* scope, Match match) {
    if (scope == nullptr)
        return nullptr;
    StopCheck stop;
    // The walk begins below `scope`, so `scope` itself is not offered to `match`.
    for (xmlNode* node = next_in_scope(scope, scope, true); node != nullptr;
         node = next_in_scope(node, scope, true)) {
        stop.step();
        if (match(node))
            return node;
    }
    return nullptr;
}

// A missing attribute and an empty one both give an empty text, so callers cannot tell them apart.
// Attribute names are compared without regard to case.
std::string attribute_of(const xmlNode* node, std::string_view name) {
    if (!is_element(node))
        return {};
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
        if (!name_is(attr->name, name))
            continue;
        // The usual case is one text child holding the value; avoid a copy through the parser.
        if (attr->children != nullptr && attr->children->next == nullptr &&
            attr->children->type == XML_TEXT_NODE && attr->children->content != nullptr) {
            return as_chars(attr->children->content);
        }
        // Reached when the value is empty or spread over several nodes, for example around an
        // entity reference. The parser joins the parts into a new string that must be released
        // with xmlFree; null is read as empty.
        xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
        std::string out = value != nullptr ? as_chars(value) : "";
        xmlFree(value);
        return out;
    }
    return {};
}

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool class_list_holds(const xmlNode* node, std::string_view name) {
    if (name.empty())
        return false;
    const std::string classes = attribute_of(node, "class");
    // `rest` is a view into `classes`, which therefore has to stay alive for the whole loop. With
    // class="tbl  num", the passes see "tbl" and then "num"; whole words are compared, so "nu"
    // does not match. Unlike tag names, class names are case-sensitive.
    std::string_view rest = classes;
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && is_html_space(rest[start]))
            ++start;
        std::size_t end = start;
        while (end < rest.size() && !is_html_space(rest[end]))
            ++end;
        if (end > start && rest.substr(start, end - start) == name)
            return true;
        // Each pass removes at least one character, a blank or part of a word, so the loop ends.
        rest.remove_prefix(end);
    }
    return false;
}

bool skips_text(const xmlNode* node) {
    // What a reader sees on the page, not the code behind it.
    return has_tag(node, "script") || has_tag(node, "style") || has_tag(node, "template");
}

void append_text_pieces(xmlNode* scope, std::string_view separator, std::string& out) {
    if (scope == nullptr)
        return;
    // Text already in `out` counts as an earlier piece, so the separator also goes between it and
    // the first new one.
    bool first = out.empty();
    auto take = [&](const xmlNode* node) {
        if ((node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE) ||
            node->content == nullptr) {
            return;
        }
        // Pieces are trimmed one by one and blank ones dropped, so the indentation between tags
        // adds no separators. "<td> 1 <b>2</b> </td>" with a blank as separator gives "1 2".
        const std::string_view piece = trim_view(as_chars(node->content));
        if (piece.empty())
            return;
        if (!first)
            out.append(separator);
        out.append(piece);
        first = false;
    };
    if (scope->type == XML_TEXT_NODE || scope->type == XML_CDATA_SECTION_NODE) {
        take(scope);
        return;
    }
    // The walk below starts under `scope`, so `scope` needs its own test; without it, asking a
    // script element for its text would return the code.
    if (skips_text(scope))
        return;
    StopCheck stop;
    // There is no step in the loop header because the next node depends on the case: a skipped
    // element is passed over together with its children, other nodes are entered.
    for (xmlNode* node = next_in_scope(scope, scope, true); node != nullptr;) {
        stop.step();
        if (skips_text(node)) {
            node = next_in_scope(node, scope, false);
            continue;
        }
        take(node);
        node = next_in_scope(node, scope, true);
    }
}

void ignore_xpath_error(void*, xmlError*) {}

}  // namespace

std::string HtmlNode::tag() const {
    if (!is_element(_node) || _node->name == nullptr)
        return {};
    std::string name = as_chars(_node->name);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::string HtmlNode::attribute(std::string_view name) const {
    return attribute_of(_node, name);
}

bool HtmlNode::has_class(std::string_view name) const {
    return class_list_holds(_node, name);
}

std::string HtmlNode::text(std::string_view separator) const {
    std::string out;
    append_text_pieces(_node, separator, out);
    return out;
}

std::vector<HtmlNode> HtmlNode::children(std::string_view tag) const {
    std::vector<HtmlNode> out;
    if (_node == nullptr)
        return out;
    for (xmlNode* child = _node->children; child != nullptr; child = child->next) {
        // An empty `tag` accepts all element children; text and comments between them are left out
        // in either case.
        if (!is_element(child))
            continue;
        if (!tag.empty() && !has_tag(child, tag))
            continue;
        out.emplace_back(child);
    }
    return out;
}

std::vector<HtmlNode> HtmlNode::descendants(std::string_view tag) const {
    std::vector<HtmlNode> out;
    if (_node == nullptr)
        return out;
    StopCheck stop;
    for (xmlNode* node = next_in_scope(_node, _node, true); node != nullptr;
         node = next_in_scope(node, _node, true)) {
        stop.step();
        // Matches at any depth, including inside nested tables. An empty `tag` matches nothing
        // here, unlike in children().
        if (has_tag(node, tag))
            out.emplace_back(node);
    }
    return out;
}

HtmlNode HtmlNode::first_descendant(std::string_view tag, std::string_view cls) const {
    return HtmlNode(find_first(_node, [&](const xmlNode* node) {
        return has_tag(node, tag) && (cls.empty() || class_list_holds(node, cls));
    }));
}

HtmlDocument::HtmlDocument(std::string_view html) {
    ensure_parser_initialised();
    // htmlReadMemory takes the length as an int, so a larger page would reach it with a wrong
    // length. Such a page, like an empty one, is not parsed, and the queries find nothing in it.
    if (html.empty() || html.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return;
    }
    // The body is UTF-8 already; a <meta charset> left in the page must not re-decode it.
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                            HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT |
                            HTML_PARSE_NOBLANKS;
    // Broken markup is repaired as far as possible instead of refused, and the parser may not
    // fetch anything from the network. The result can still be null, which is why the queries test
    // _doc first.
    _doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
}

HtmlDocument::~HtmlDocument() {
    if (_doc != nullptr)
        xmlFreeDoc(_doc);
}

// Only the owner changes, the tree stays where it is in memory, so nodes taken from `other` remain
// usable through the new document.
HtmlDocument::HtmlDocument(HtmlDocument&& other) noexcept
    : _doc(std::exchange(other._doc, nullptr)) {}

HtmlDocument& HtmlDocument::operator=(HtmlDocument&& other) noexcept {
    // Without this test, assigning a document to itself would free the tree and then keep the
    // dangling pointer.
    if (this != &other) {
        if (_doc != nullptr)
            xmlFreeDoc(_doc);
        _doc = std::exchange(other._doc, nullptr);
    }
    return *this;
}

HtmlNode HtmlDocument::root() const {
    return HtmlNode(_doc != nullptr ? xmlDocGetRootElement(_doc) : nullptr);
}

HtmlNode HtmlDocument::first_table_with_class(std::string_view cls) const {
    // first_element takes an empty class as "any class", so the empty name has to be turned away
    // here or the first table of the page would be returned.
    if (cls.empty())
        return {};
    return first_element("table", cls);
}

HtmlNode HtmlDocument::element_by_id(std::string_view id) const {
    if (_doc == nullptr)
        return {};
    // libxml2 lays out a document with the same leading fields as a node (type, children, parent,
    // next), which lets the walk start from the document itself.
    return HtmlNode(find_first(reinterpret_cast<xmlNode*>(_doc), [&](const xmlNode* node) {
        return is_element(node) && attribute_of(node, "id") == id;
    }));
}

HtmlNode HtmlDocument::first_element(std::string_view tag, std::string_view cls) const {
    if (_doc == nullptr)
        return {};
    return HtmlNode(find_first(reinterpret_cast<xmlNode*>(_doc), [&](const xmlNode* node) {
        return has_tag(node, tag) && (cls.empty() || class_list_holds(node, cls));
    }));
}

std::vector<HtmlNode> HtmlDocument::select(const std::string& xpath, HtmlNode scope) const {
    std::vector<HtmlNode> out;
    if (_doc == nullptr)
        return out;
    xmlXPathContextPtr context = xmlXPathNewContext(_doc);
    if (context == nullptr)
        return out;
    // A bad expression is the caller's problem to handle as "nothing found", not console noise.
    context->error = ignore_xpath_error;
    // The node that a relative expression such as ".//tr" starts from. An expression beginning
    // with "//" searches the whole document whatever the scope is.
    context->node = scope.is_null() ? reinterpret_cast<xmlNode*>(_doc) : scope.raw();
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // An expression may also yield a number, a text or a truth value, and a failed one yields
    // null; all of these count as nothing found. From a node set only elements are kept, so
    // "//a/@href" gives an empty list.
    if (result != nullptr && result->type == XPATH_NODESET && result->nodesetval != nullptr) {
        const xmlNodeSet* set = result->nodesetval;
        out.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            if (is_element(set->nodeTab[i]))
                out.emplace_back(set->nodeTab[i]);
        }
    }
    // Frees the list of matches and not the nodes in it; those belong to the document, so the
    // returned HtmlNodes stay usable.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return out;
}

std::string HtmlDocument::text(std::string_view separator) const {
    std::string out;
    if (_doc != nullptr)
        append_text_pieces(reinterpret_cast<xmlNode*>(_doc), separator, out);
    return out;
}

std::vector<HtmlNode> table_rows(HtmlNode table) {
    return table.descendants("tr");
}

std::vector<HtmlNode> row_cells(HtmlNode row) {
    // Only td cells count, so a row made of th cells comes back empty.
    return row.children("td");
}

std::vector<HtmlRow> table_rows_with_cells(HtmlNode table) {
    std::vector<HtmlRow> rows;
    xmlNode* scope = table.raw();
    if (scope == nullptr)
        return rows;
    // A row's cells are its direct children, taken when the walk reaches the row: each cell is
    // looked at once, however the rows and the tables nested in their cells interleave.
    StopCheck stop;
    // Rows of nested tables are listed as well, in document order. An outer row whose cell holds a
    // table of two rows gives three entries, the outer one first, each with its own cells only.
    for (xmlNode* node = next_in_scope(scope, scope, true); node != nullptr;
         node = next_in_scope(node, scope, true)) {
        stop.step();
        if (!has_tag(node, "tr"))
            continue;
        HtmlRow row{HtmlNode(node), {}};
        for (xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (has_tag(child, "td"))
                row.cells.emplace_back(child);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
