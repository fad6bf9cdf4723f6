#include "json_file.h"

#include "clock.h"
#include "durable_files.h"
#include "error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Builds the document from the parser's events. The library's own builder looks every object key
// up before inserting it, which for an ordered object is a search through all earlier keys; here
// a key is appended, and only objects past a few keys get a hash set to catch repeats.
template <class Json>
class DocumentBuilder {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;
    static constexpr bool ordered = std::is_same_v<Json, nlohmann::ordered_json>;

    DocumentBuilder(Json& root, int max_depth) : _root(root), _max_depth(max_depth) {}

    bool null() { return _place(Json(nullptr)); }
    bool boolean(bool value) { return _place(Json(value)); }
    bool number_integer(number_integer_t value) { return _place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return _place(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return _place(Json(value)); }
    bool string(string_t& value) { return _place(Json(std::move(value))); }
    bool binary(binary_t& value) { return _place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return _open(Json::value_t::object); }
    bool start_array(std::size_t) { return _open(Json::value_t::array); }
    bool end_object() { return _close(); }
    bool end_array() { return _close(); }

    bool key(string_t& name) {
        Frame& frame = _stack.back();
        auto& members = _members(*frame.value);
        if constexpr (ordered) {
            if (frame.keys) {
                const auto found = frame.keys->find(name);
                if (found != frame.keys->end()) {
                    _slot = &members[found->second].second;
                    return true;
                }
            } else {
                for (auto& member : members) {
                    if (member.first == name) {
                        _slot = &member.second;
                        return true;
                    }
                }
            }
            members.emplace_back(name, nullptr);
            if (frame.keys) {
                frame.keys->emplace(members.back().first, members.size() - 1);
            } else if (members.size() > kLinearKeys) {
                frame.keys = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                frame.keys->reserve(members.size() * 2);
                for (std::size_t i = 0; i < members.size(); ++i)
                    frame.keys->emplace(members[i].first, i);
            }
            _slot = &members.back().second;
        } else {
            _slot = &members[std::move(name)];
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        if (problem.empty())
            problem = error.what();
        return false;
    }

    std::string problem;

private:
    static constexpr std::size_t kLinearKeys = 8;
    // One container that is still open. The innermost is at the back of the stack.
    struct Frame {
        Json* value;
        // Key -> member position, once the object is past kLinearKeys members. Copies of the
        // keys: the members move whenever the object's vector grows.
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> keys;
    };

    static auto& _members(Json& object) {
        auto* map = object.template get_ptr<typename Json::object_t*>();
        if constexpr (ordered) {
            using Container = typename Json::object_t::Container;
            return static_cast<Container&>(*map);
        } else {
            return *map;
        }
    }

    // Puts a finished value where the document expects the next one; gives where it went.
    Json* _put(Json&& value) {
        // An empty stack means the value is the document itself. Otherwise it joins the innermost
        // open container, at the end of an array or in the slot the last key chose. The pointer
        // returned stays good while that value is open, because its parent receives nothing more
        // until the child is closed.
        if (_stack.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Json& parent = *_stack.back().value;
        if (parent.is_array()) {
            auto* array = parent.template get_ptr<typename Json::array_t*>();
            array->push_back(std::move(value));
            return &array->back();
        }
        *_slot = std::move(value);
        return _slot;
    }

    bool _place(Json&& value) {
        _put(std::move(value));
        return true;
    }

    bool _open(typename Json::value_t type) {
        // The stack holds the containers already open, so with a limit of 2 the text [[[]]] fails
        // at its third bracket, when the size is 2. Scalars do not count as a level.
        if (static_cast<int>(_stack.size()) >= _max_depth) {
            problem = "JSON nested deeper than " + std::to_string(_max_depth) + " levels";
            return false;
        }
        // The empty container is put in its parent first and filled in place, so closing it only
        // has to pop the frame.
        Json* placed = _put(Json(type));
        _stack.push_back(Frame{placed, nullptr});
        return true;
    }

    bool _close() {
        _stack.pop_back();
        return true;
    }

    Json& _root;
    int _max_depth;
    std::vector<Frame> _stack;
    Json* _slot = nullptr;
};

template <class Json>
std::optional<Json> parse_document(std::string_view text, std::string* problem, int max_depth) {
    Json root;
    DocumentBuilder<Json> builder(root, max_depth);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& error) {
        // The reader reports through parse_error; anything thrown past it (memory) lands here.
        builder.problem = error.what();
    }
    if (!ok) {
        if (problem != nullptr)
            *problem = builder.problem.empty() ? "not a JSON document" : builder.problem;
        return std::nullopt;
    }
    return root;
}

// Reads a regular file whole, refusing one over the size limit. Gives the reason on failure.
std::optional<std::string> read_whole_file(const fs::path& file, std::string& problem) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (!ec && size > JSON_FILE_MAX_BYTES) {
        problem = file.string() + " is " + std::to_string(size) +
                  " bytes, more than any file of the program";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = "cannot open " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    if (!ec)
        text.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        problem = "cannot read " + file.string();
        return std::nullopt;
    }
    return text;
}
}  // namespace

std::optional<nlohmann::ordered_json> parse_json_text(std::string_view text, std::string* problem,
                                                      int max_depth) {
    return parse_document<nlohmann::ordered_json>(text, problem, max_depth);
}

// Same parsing as parse_json_text, but the members come out sorted by key instead of in document
// order.
std::optional<nlohmann::json> parse_json_text_sorted(std::string_view text, std::string* problem,
                                                     int max_depth) {
    return parse_document<nlohmann::json>(text, problem, max_depth);
}

JsonObjectIndex::JsonObjectIndex(const nlohmann::ordered_json& object) {
    if (!object.is_object())
        return;
    _members.reserve(object.size());
    // The views point at the keys stored in the object itself.
    for (auto it = object.begin(); it != object.end(); ++it)
        _members.emplace(it.key(), &it.value());
}

const nlohmann::ordered_json* JsonObjectIndex::find(std::string_view key) const {
    const auto it = _members.find(key);
    return it == _members.end() ? nullptr : it->second;
}

void append_new_member(nlohmann::ordered_json& object, std::string key,
                       nlohmann::ordered_json value) {
    if (object.is_null())
        object = nlohmann::ordered_json::object();
    auto* map = object.get_ptr<nlohmann::ordered_json::object_t*>();
    if (map == nullptr)
        throw std::invalid_argument("append_new_member needs an object");
    static_cast<nlohmann::ordered_json::object_t::Container&>(*map).emplace_back(std::move(key),
                                                                                 std::move(value));
}

std::optional<nlohmann::ordered_json> read_json_file(const fs::path& file) {
    std::string problem;
    const std::optional<std::string> text = read_whole_file(file, problem);
    if (!text)
        return std::nullopt;
    return parse_json_text(*text);
}

TextFileRead read_text_file_checked(const fs::path& file) {
    TextFileRead result;
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found)
        return result;
    result.state = JsonFileState::damaged;
    if (ec) {
        result.problem = "cannot inspect " + file.string() + ": " + ec.message();
        return result;
    }
    if (!fs::is_regular_file(status)) {
        result.problem = file.string() + " is not a regular file";
        return result;
    }
    std::optional<std::string> text = read_whole_file(file, result.problem);
    if (!text)
        return result;
    result.text = std::move(*text);
    result.state = JsonFileState::parsed;
    return result;
}

JsonFileRead read_json_file_checked(const fs::path& file) {
    JsonFileRead result;
    const TextFileRead text = read_text_file_checked(file);
    result.state = text.state;
    if (text.state != JsonFileState::parsed) {
        result.problem = text.problem;
        return result;
    }
    result.state = JsonFileState::damaged;
    std::optional<nlohmann::ordered_json> parsed = parse_json_text(text.text, &result.problem);
    if (!parsed)
        return result;
    result.value = std::move(*parsed);
    result.problem.clear();
    result.state = JsonFileState::parsed;
    return result;
}

// Copies the file beside itself under a name with a timestamp added, leaving the original in
// place, and logs the outcome. The path returned tells the caller that a copy exists.
std::optional<fs::path> keep_damaged_file(const fs::path& file, std::string_view problem) {
    const std::string stamp =
        clock_now::local().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    fs::path copy = file;
    copy += ".damaged-" + stamp;
    std::error_code ec;
    // The stamp counts whole seconds, so a second call within the same second finds the first copy
    // and reports that one instead of overwriting it.
    if (!fs::exists(copy, ec)) {
        fs::copy_file(file, copy, fs::copy_options::none, ec);
    }
    if (ec) {
        append_error_log("Damaged file could not be kept: " + file.string(),
                         "problem: " + std::string(problem) + "\ncopy to " + copy.string() +
                             " failed: " + ec.message());
        return std::nullopt;
    }
    append_error_log("Damaged file kept: " + file.string(),
                     "problem: " + std::string(problem) + "\ncopy: " + copy.string());
    return copy;
}

DamagedFileGuard::DamagedFileGuard(fs::path file) : _file(std::move(file)) {}

void DamagedFileGuard::mark_damaged(std::string problem, bool whole) {
    _problem = std::move(problem);
    _whole = whole;
    _pending = true;
}

void DamagedFileGuard::keep_before_overwrite() {
    if (!_pending)
        return;
    std::error_code ec;
    if (!fs::exists(_file, ec) && !ec) {
        _pending = false;
        return;
    }
    if (std::optional<fs::path> copy = keep_damaged_file(_file, _problem)) {
        _copy = std::move(copy);
        _pending = false;
    }
}

bool DamagedFileGuard::pending() const {
    return _pending;
}

// The temporary file sits beside the target, which keeps both in one folder for the final rename.
void write_text_file_atomically(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    tmp += ".tmp";
    write_text_file_atomically(file, text, tmp);
}

namespace {
// Creates a temporary file no other writer uses: `stem` itself when free, else a name with this
// process and a counter added. Each candidate is created exclusively, so a name another writer
// (a thread here, another window on the same data folder) holds is never opened, truncated or
// renamed by this one. Something that is not a regular file at `stem` is not a writer's file:
// the folder is not in a state to write into.
std::FILE* create_own_temporary(const fs::path& stem, fs::path& chosen) {
    fs::path candidate = stem;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* out = ::fdopen(fd, "wb");
            if (out == nullptr) {
                const int saved = errno;
                ::close(fd);
                std::error_code ignore;
                fs::remove(candidate, ignore);
                errno = saved;
                throw std::runtime_error("cannot write " + candidate.string() + ": " +
                                         std::strerror(saved));
            }
            chosen = candidate;
            return out;
        }
        if (errno != EEXIST) {
            throw std::runtime_error("cannot write " + candidate.string() + ": " +
                                     std::strerror(errno));
        }
        if (attempt == 0) {
            std::error_code ec;
            const fs::file_status status = fs::symlink_status(stem, ec);
            if (!ec && status.type() != fs::file_type::regular &&
                status.type() != fs::file_type::not_found) {
                throw std::runtime_error("cannot write " + stem.string() +
                                         ": something other than a file is there");
            }
        }
        candidate = stem;
        candidate += own_temporary_suffix();
    }
    throw std::runtime_error("cannot write " + stem.string() + ": no free temporary name");
}
}  // namespace

void write_text_file_atomically(const fs::path& file, const std::string& text,
                                const fs::path& stem) {
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            throw std::runtime_error("cannot create " + file.parent_path().string() + ": " +
                                     ec.message());
    }
    fs::path tmp;
    {
        std::FILE* out = create_own_temporary(stem, tmp);
        const std::size_t written = std::fwrite(text.data(), 1, text.size(), out);
        const bool flushed = std::fflush(out) == 0;
        int saved_errno = errno;
        std::string sync_problem;
        if (written == text.size() && flushed) {
            // The data reaches the disk before the rename publishes it: after a power loss the
            // file is then the old one or the new one, never a renamed empty one.
            try {
                sync_file_descriptor(::fileno(out), tmp);
            } catch (const std::exception& error) {
                sync_problem = error.what();
            }
        }
        std::fclose(out);
        if (written != text.size() || !flushed || !sync_problem.empty()) {
            std::error_code ignore;
            fs::remove(tmp, ignore);
            throw std::runtime_error(!sync_problem.empty() ? sync_problem
                                                           : "cannot write " + tmp.string() + ": " +
                                                                 std::strerror(saved_errno));
        }
    }
    publish_temporary(tmp, file);
}

namespace {
std::string json_text(const nlohmann::ordered_json& value, int indent) {
    // Invalid UTF-8 inside a string is replaced rather than aborting the whole save.
    return value.dump(indent, ' ', /*ensure_ascii=*/false,
                      nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

// The text is complete before any file is touched, so a failure to serialize leaves the disk as it
// was.
void write_json_file(const fs::path& file, const nlohmann::ordered_json& value, int indent) {
    write_text_file_atomically(file, json_text(value, indent));
}

void write_json_file(const fs::path& file, const nlohmann::ordered_json& value, int indent,
                     const fs::path& temporary) {
    write_text_file_atomically(file, json_text(value, indent), temporary);
}

bool try_write_json_file(const fs::path& file, const nlohmann::ordered_json& value, int indent,
                         std::string* error) {
    try {
        write_json_file(file, value, indent);
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr)
            *error = e.what();
        return false;
    }
}

// Replaces the extension instead of adding to it: data.json gives data.tmp, while the writer's
// default name would be data.json.tmp.
fs::path suffix_temporary_of(const fs::path& file) {
    fs::path temporary = file;
    temporary.replace_extension(".tmp");
    return temporary;
}
