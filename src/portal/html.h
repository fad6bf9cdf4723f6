#pragma once
// Small queries over parsed HTML pages. The parser forgives broken markup the way the portal's
// pages need (unclosed cells, stray tags), never touches the network and prints nothing.
// Nodes are light handles into their document and stay valid only while it lives.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The parser's own node and document types, named here so that this header does not pull in
// the parser's headers.
struct _xmlNode;
struct _xmlDoc;

// Thrown by a walk over a page (the queries below that look through a node's whole subtree or
// the whole page) when the thread running it has been asked to stop: a huge page read on a
// worker thread then ends within moments of the request instead of holding up the close.
struct HtmlReadStopped : std::runtime_error {
    HtmlReadStopped() : std::runtime_error("page read stopped: the thread was asked to stop") {}
};

class HtmlNode {
public:
    HtmlNode() = default;
    explicit HtmlNode(_xmlNode* node) : _node(node) {}

    // True for a handle that points at nothing (a query that found nothing).
    bool is_null() const { return _node == nullptr; }
    explicit operator bool() const { return _node != nullptr; }

    // The element's tag name in lower case ("td"); empty for a null handle or a non-element.
    std::string tag() const;

    // The attribute's value, entities decoded; empty when the attribute is missing.
    std::string attribute(std::string_view name) const;

    // Whether the class attribute holds `name` as one of its white-space separated tokens
    // ("tbl" matches class="tbl tbl--wide", not class="tbl__head"). An empty name never matches.
    bool has_class(std::string_view name) const;

    // Every text piece inside the node, each trimmed of white space (no-break spaces included),
    // empty pieces dropped, joined with `separator`. Script, style and comment text is left out.
    // A null handle gives "".
    std::string text(std::string_view separator = "") const;

    // The element children in document order; with a `tag`, only those with that tag name.
    std::vector<HtmlNode> children(std::string_view tag = {}) const;

    // Every element below this node with the tag name, in document order, at any depth.
    std::vector<HtmlNode> descendants(std::string_view tag) const;

    // The first element below this node, in document order, with the tag name and, when `cls`
    // is not empty, that class token. Null when there is none.
    HtmlNode first_descendant(std::string_view tag, std::string_view cls = {}) const;

    _xmlNode* raw() const { return _node; }
    bool operator==(const HtmlNode& other) const { return _node == other._node; }

private:
    _xmlNode* _node = nullptr;
};

class HtmlDocument {
public:
    // Parses `html` (UTF-8; a charset the page declares is ignored because the HTTP session has
    // already converted the body). Never fails: empty or broken input gives a document whose
    // queries find nothing.
    explicit HtmlDocument(std::string_view html);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;
    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;

    // The root element (normally <html>); null for a document without elements.
    HtmlNode root() const;

    // The first `table` whose class list holds `cls` as a token; null when there is none.
    HtmlNode first_table_with_class(std::string_view cls) const;

    // The first element, in document order, whose id attribute equals `id`; null when none.
    HtmlNode element_by_id(std::string_view id) const;

    // The first element with the tag name and, when `cls` is not empty, that class token.
    HtmlNode first_element(std::string_view tag, std::string_view cls = {}) const;

    // The elements an XPath 1.0 expression selects, in document order, evaluated with `scope`
    // as the context node (the whole document when null). Relative paths such as ".//tr" read
    // from the scope. A malformed expression or a result that is not a node set gives an empty
    // list; text and attribute nodes in the result are skipped.
    std::vector<HtmlNode> select(const std::string& xpath, HtmlNode scope = {}) const;

    // The whole page's text pieces, trimmed and joined with `separator` (a blank by default).
    std::string text(std::string_view separator = " ") const;

private:
    _xmlDoc* _doc = nullptr;
};

// The `tr` rows inside a node in document order, rows of nested tables included.
std::vector<HtmlNode> table_rows(HtmlNode table);

// The `td` cells of one row (its direct `td` children), in order.
std::vector<HtmlNode> row_cells(HtmlNode row);

struct HtmlRow {
    HtmlNode row;
    std::vector<HtmlNode> cells;  // the row's direct `td` children
};

// table_rows() with row_cells() of each row, read in one walk over the table: large tables
// (the whole market) are not walked twice. Linear in the table's size, nested tables included.
std::vector<HtmlRow> table_rows_with_cells(HtmlNode table);
