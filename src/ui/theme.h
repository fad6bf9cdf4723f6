#pragma once
// The three colour themes and the application-wide style sheet built from them. A page marks a
// widget for one of the sheet's rules by its object name (its style name): Card, AppTitle,
// PageTitle, CardTitle, CardValue, Muted, BrandTitle, SectionTitle, Badge, MiniCard, MiniTitle,
// MiniValue, Primary, TopNav.

#include <qnamespace.h>
#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QTableWidget;
class QTableWidgetItem;

// One named set of fifteen colour roles, each a #RRGGBB text. The catalogue's themes never
// change; a page that keeps the active theme keeps its own copy.
struct Theme {
    QString name;
    QString background;
    QString surface;
    QString surface_alt;
    QString border;
    QString text;
    QString muted;
    QString accent;
    QString accent_hover;
    QString positive;  // positive, negative and warning are for pages that colour values
    QString negative;  // themselves; the application style sheet does not use them
    QString warning;
    QString table_header;
    QString row_alt;
    QString selection;

    bool operator==(const Theme&) const = default;
};

// The name the window starts with and falls back to for a name it does not know.
inline const QString DEFAULT_THEME_NAME = QStringLiteral("Graphite Pro");

// The read-only catalogue of themes by name, iterated in its fixed order: "Graphite Pro",
// "Midnight Terminal", "Signature Light". Each theme's name equals its key.
class ThemeCatalogue {
public:
    using const_iterator = std::vector<Theme>::const_iterator;

    explicit ThemeCatalogue(std::vector<Theme> themes);

    // The themes in catalogue order.
    const_iterator begin() const { return _themes.begin(); }
    const_iterator end() const { return _themes.end(); }
    std::size_t size() const { return _themes.size(); }

    // Exact, case-sensitive match on the name; an empty or unknown name is not contained.
    bool contains(const QString& name) const;
    // The theme of that name, or nullptr when the catalogue has none.
    const Theme* find(const QString& name) const;
    // The theme of that name; throws std::out_of_range for a name not in the catalogue.
    const Theme& at(const QString& name) const;
    // The names in catalogue order, as the theme selector lists them.
    QStringList names() const;

private:
    std::vector<Theme> _themes;
};

extern const ThemeCatalogue THEMES;

// The catalogue's theme of that name, or "Graphite Pro" for an empty or unknown name.
const Theme& theme_by_name(const QString& name);

// The whole application style sheet for a theme. The text depends on the theme alone, so
// switching themes back and forth restores every colour.
QString stylesheet(const Theme& theme);

// The rules that let combo boxes, spin boxes, date fields, buttons and fields show their
// state: drop-down and step arrows, and the disabled look. The application sheet holds them;
// a page that sets its own sheet over the same controls appends them after its own rules,
// since a page's rules outrank the application's whatever their specificity.
void add_control_state_rules(QString& sheet, const Theme& theme);

// Style-sheet building: one rule of `selector` with its declarations in the order given.
using StyleDeclarations = std::initializer_list<std::pair<const char*, QString>>;
void add_style_rule(QString& sheet, const char* selector, StyleDeclarations declarations);

// Colours of text and row tints that carry a meaning: a gain, a loss, a caution (a breakout, a
// watch, a stale reading) and a note (a mixed journey, a high score). Both dark themes share the
// bright set; the light theme has darker text and paler tints so that every coloured text
// keeps a contrast of at least 4.5 : 1 against what it is drawn on.
struct SignalColours {
    QColor gain;
    QColor loss;
    QColor caution;
    QColor info;
    // Row tints of the opportunities table, drawn over the table's surface (may be translucent).
    QColor gain_row;      // rank rose by three or more
    QColor loss_row;      // rank fell by three or more
    QColor high_row;      // at or above the 52-week high
    QColor strong_row;    // a strong watch
    QColor buy_zone_row;  // near an earlier buy price
    // Further text colours: an unchanged value, a system note, the feed's own categories and
    // its entries of any other category.
    QColor neutral;
    QColor quiet;
    QColor hidden;
    QColor volume;
    QColor buy_zone;
    QColor alert;
    QColor plain;
    // The daily chart's price, volume and date labels.
    QColor axis;
};

// The signal colours for a theme: the light set for "Signature Light", the bright set otherwise.
const SignalColours& signal_colours(const Theme& theme);

// The contrast ratio of two opaque colours by their relative luminance, from 1 (the same
// luminance) to 21 (black on white); the order of the two does not matter.
double contrast_ratio(const QColor& first, const QColor& second);

// The colour of text drawn on `fill` (a button or tab in the accent colour): white where white
// reads 4.5 : 1 on it, else the theme's background.
QString text_on(const QString& fill, const Theme& theme);

// `over` drawn on the opaque colour `under` with `over`'s alpha: the colour the eye gets.
QColor composite(const QColor& over, const QColor& under);

// What a coloured text says. Tables and lists keep it on their items (under SIGNAL_TONE_ROLE),
// so that a theme change re-colours what is shown without the data behind it.
enum class SignalTone {
    none,
    gain,
    loss,
    caution,
    info,
    neutral,
    quiet,
    hidden,
    volume,
    buy_zone,
    alert,
    plain
};

inline constexpr int SIGNAL_TONE_ROLE = Qt::UserRole + 0x70;

// The tone's text colour for the theme; an invalid colour for `none` (the theme's own text).
QColor tone_colour(const Theme& theme, SignalTone tone);
// gain from zero up, loss below.
inline SignalTone sign_tone(double value) {
    return value >= 0 ? SignalTone::gain : SignalTone::loss;
}

// A style-sheet declaration giving a label the tone's colour; empty for `none`.
QString tone_rule(const Theme& theme, SignalTone tone);

// Keeps the tone on the item and gives its text the tone's colour for the theme (`none` clears
// any colour, leaving the table's own text colour).
void set_signal_tone(QTableWidgetItem* item, SignalTone tone, const Theme& theme);
void set_signal_tone(QListWidgetItem* item, SignalTone tone, const Theme& theme);
// Re-colours every item that keeps a tone; items without one are left alone.
void recolour_signal_tones(QTableWidget* table, const Theme& theme);
void recolour_signal_tones(QListWidget* list, const Theme& theme);
