/*
 * Simulates a stock market whose random draws are hashes of the seed, names, days and step
 * numbers, so a past day can be recomputed alone without stored history. The constructor builds in
 * a fixed order: listings, index membership, near-high caps, opening quotes, then index quotes,
 * each stage reading the one before. advance moves the live quotes and afterwards the indices.
 * daily_bars joins the two sides, taking past days from _bar and the session day from the live
 * quote. advance changes shared quotes without a lock, so callers must keep it apart from readers.
 */
#include "sim_market.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

namespace portal_sim {
namespace {

using namespace std::chrono;

// ---- deterministic noise -------------------------------------------------------------------

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
    // Without this addition an input of 0 would stay 0 through the shifts and multiplications. The
    // steps are all reversible, so distinct inputs give distinct outputs.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Nesting makes the argument order count, so key(1, 2) and key(2, 1) are separate streams. Code
// below numbers its draws key(k, 1), key(k, 2) and so on; reusing a number under the same k would
// tie two quantities together, and renumbering changes the generated market.
std::uint64_t key(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0, std::uint64_t d = 0) {
    return mix(a ^ mix(b ^ mix(c ^ mix(d))));
}

std::uint64_t name_key(std::string_view text) {  // FNV-1a, so a symbol's history needs no index
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text)
        h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
// lies in [0, 1), so a test such as unit(k) < 0.09 is true about 9% of the time.
double unit(std::uint64_t k) {
    return static_cast<double>(mix(k) >> 11) * 0x1.0p-53;
}

double uniform(std::uint64_t k, double lo, double hi) {
    return lo + (hi - lo) * unit(k);
}

double normal(std::uint64_t k) {  // Box-Muller from two independent uniforms
    // unit can return 0, whose logarithm is infinite. The floor of 1e-12 also limits the result to
    // about 7.4 either way.
    const double u1 = std::max(unit(k), 1e-12);
    const double u2 = unit(k ^ 0x5bd1e995ULL);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}

std::int64_t round_lot(double shares) {  // busy counters trade in lots of 500
    if (shares <= 0)
        return 0;
    // Below 2000 the count is kept to the single share, so thin counters still show odd volumes.
    // From there on it snaps to the nearest lot: 2300 / 500 = 4.6 rounds to 5, giving 2500.
    if (shares < 2000)
        return static_cast<std::int64_t>(std::llround(shares));
    return static_cast<std::int64_t>(std::llround(shares / 500.0)) * 500;
}

// ---- the listing catalogue -----------------------------------------------------------------

struct Sector {
    const char* code;
    const char* name;
    const char* suffix;  // how generated company names of the sector end
};

// REIT and ETF must stay the last two entries, because the constructor draws sectors for generated
// companies from the first size() - 2.
constexpr std::array<Sector, 32> kSectors{{
    {"0801", "AUTOMOBILE ASSEMBLER", "Motors Limited"},
    {"0802", "AUTOMOBILE PARTS & ACCESSORIES", "Auto Industries Limited"},
    {"0803", "CABLE & ELECTRICAL GOODS", "Electric Limited"},
    {"0804", "CEMENT", "Cement Limited"},
    {"0805", "CHEMICAL", "Chemicals Limited"},
    {"0807", "COMMERCIAL BANKS", "Bank Limited"},
    {"0808", "ENGINEERING", "Steel Industries Limited"},
    {"0809", "FERTILIZER", "Fertilizer Company Limited"},
    {"0810", "FOOD & PERSONAL CARE PRODUCTS", "Foods Limited"},
    {"0811", "GLASS & CERAMICS", "Glass Industries Limited"},
    {"0812", "INSURANCE", "Insurance Company Limited"},
    {"0813", "INV. BANKS / INV. COS. / SECURITIES COS.", "Capital Limited"},
    {"0815", "LEASING COMPANIES", "Leasing Limited"},
    {"0816", "LEATHER & TANNERIES", "Leather Industries Limited"},
    {"0818", "MISCELLANEOUS", "Industries Limited"},
    {"0819", "MODARABAS", "Modaraba"},
    {"0820", "OIL & GAS EXPLORATION COMPANIES", "Petroleum Limited"},
    {"0821", "OIL & GAS MARKETING COMPANIES", "Energy Limited"},
    {"0822", "PAPER, BOARD & PACKAGING", "Packaging Limited"},
    {"0823", "PHARMACEUTICALS", "Pharma Limited"},
    {"0824", "POWER GENERATION & DISTRIBUTION", "Power Limited"},
    {"0825", "REFINERY", "Refinery Limited"},
    {"0826", "SUGAR & ALLIED INDUSTRIES", "Sugar Mills Limited"},
    {"0827", "SYNTHETIC & RAYON", "Fibres Limited"},
    {"0828", "TECHNOLOGY & COMMUNICATION", "Technologies Limited"},
    {"0829", "TEXTILE COMPOSITE", "Textile Mills Limited"},
    {"0830", "TEXTILE SPINNING", "Spinning Mills Limited"},
    {"0831", "TEXTILE WEAVING", "Weaving Mills Limited"},
    {"0833", "TRANSPORT", "Shipping Limited"},
    {"0834", "VANASPATI & ALLIED INDUSTRIES", "Ghee Industries Limited"},
    {"0836", "REAL ESTATE INVESTMENT TRUST", "REIT"},
    {"0837", "EXCHANGE TRADED FUNDS", "ETF"},
}};
constexpr Sector kDebtSector{"0840", "BILLS AND BONDS", ""};

const Sector& sector(std::string_view code) {
    for (const auto& s : kSectors)
        if (code == s.code)
            return s;
    // An unlisted code gets the debt sector, so a mistyped code in kKnown would show up as bills
    // and bonds, not as an error.
    return kDebtSector;
}

// Names a user of the scanner will recognise; base price in rupees, shares per session in
// millions, and whether the stock is Shariah-compliant (KMI indices).
struct Known {
    const char* symbol;
    const char* name;
    const char* sector;
    double price;
    double million_shares;
    bool shariah;
};

// The order matters: the constructor takes entries from the front when few symbols are wanted, and
// equities earlier in the table rank first for the size-limited indices.
constexpr Known kKnown[] = {
    {"HBL", "Habib Bank Limited", "0807", 280, 2.1, false},
    {"UBL", "United Bank Limited", "0807", 380, 2.4, false},
    {"MCB", "MCB Bank Limited", "0807", 330, 0.9, false},
    {"MEBL", "Meezan Bank Limited", "0807", 420, 1.6, true},
    {"BAFL", "Bank Alfalah Limited", "0807", 90, 3.5, false},
    {"BAHL", "Bank AL Habib Limited", "0807", 170, 1.2, false},
    {"NBP", "National Bank of Pakistan", "0807", 130, 6.0, false},
    {"ABL", "Allied Bank Limited", "0807", 160, 0.4, false},
    {"BOP", "The Bank of Punjab", "0807", 13, 38.0, false},
    {"AKBL", "Askari Bank Limited", "0807", 45, 4.2, false},
    {"FABL", "Faysal Bank Limited", "0807", 75, 2.0, true},
    {"FFC", "Fauji Fertilizer Company Limited", "0809", 450, 2.2, true},
    {"EFERT", "Engro Fertilizers Limited", "0809", 220, 2.8, true},
    {"FATIMA", "Fatima Fertilizer Company Limited", "0809", 110, 1.1, true},
    {"ENGRO", "Engro Holdings Limited", "0809", 330, 1.5, true},
    {"PSO", "Pakistan State Oil Company Limited", "0821", 420, 4.5, true},
    {"APL", "Attock Petroleum Limited", "0821", 600, 0.2, true},
    {"SHEL", "Shell Pakistan Limited", "0821", 190, 0.8, false},
    {"HASCOL", "Hascol Petroleum Limited", "0821", 11, 18.0, false},
    {"OGDC", "Oil & Gas Development Company Limited", "0820", 270, 7.5, true},
    {"PPL", "Pakistan Petroleum Limited", "0820", 190, 8.0, true},
    {"MARI", "Mari Energies Limited", "0820", 650, 1.4, true},
    {"POL", "Pakistan Oilfields Limited", "0820", 600, 0.5, true},
    {"LUCK", "Lucky Cement Limited", "0804", 370, 1.9, true},
    {"DGKC", "D.G. Khan Cement Company Limited", "0804", 200, 3.6, true},
    {"MLCF", "Maple Leaf Cement Factory Limited", "0804", 95, 9.0, true},
    {"FCCL", "Fauji Cement Company Limited", "0804", 50, 7.0, true},
    {"CHCC", "Cherat Cement Company Limited", "0804", 300, 0.6, true},
    {"KOHC", "Kohat Cement Company Limited", "0804", 450, 0.3, true},
    {"PIOC", "Pioneer Cement Limited", "0804", 250, 0.7, true},
    {"SYS", "Systems Limited", "0828", 160, 3.0, true},
    {"TRG", "TRG Pakistan Limited", "0828", 75, 6.5, false},
    {"NETSOL", "NetSol Technologies Limited", "0828", 140, 1.3, true},
    {"PTC", "Pakistan Telecommunication Company Limited", "0828", 30, 12.0, false},
    {"AVN", "Avanceon Limited", "0828", 60, 2.5, true},
    {"WTL", "WorldCall Telecom Limited", "0828", 1.5, 60.0, false},
    {"COLG", "Colgate-Palmolive (Pakistan) Limited", "0810", 1750, 0.05, true},
    {"NESTLE", "Nestle Pakistan Limited", "0810", 7500, 0.01, true},
    {"FFL", "Fauji Foods Limited", "0810", 20, 11.0, true},
    {"UNITY", "Unity Foods Limited", "0834", 28, 9.5, true},
    {"HUBC", "The Hub Power Company Limited", "0824", 160, 5.0, true},
    {"KEL", "K-Electric Limited", "0824", 5.5, 55.0, true},
    {"KAPCO", "Kot Addu Power Company Limited", "0824", 40, 2.0, false},
    {"NPL", "Nishat Power Limited", "0824", 55, 0.9, true},
    {"ATRL", "Attock Refinery Limited", "0825", 650, 1.0, true},
    {"NRL", "National Refinery Limited", "0825", 300, 0.8, true},
    {"PRL", "Pakistan Refinery Limited", "0825", 35, 14.0, true},
    {"CNERGY", "Cnergyico PK Limited", "0825", 7.5, 45.0, true},
    {"EPCL", "Engro Polymer & Chemicals Limited", "0805", 40, 3.3, true},
    {"LOTCHEM", "Lotte Chemical Pakistan Limited", "0805", 20, 4.0, true},
    {"LCI", "Lucky Core Industries Limited", "0805", 1100, 0.1, true},
    {"SEARL", "The Searle Company Limited", "0823", 100, 3.8, true},
    {"GLAXO", "GlaxoSmithKline Pakistan Limited", "0823", 350, 0.4, true},
    {"AGP", "AGP Limited", "0823", 160, 0.3, true},
    {"HINOON", "Highnoon Laboratories Limited", "0823", 800, 0.05, true},
    {"INDU", "Indus Motor Company Limited", "0801", 2100, 0.06, true},
    {"HCAR", "Honda Atlas Cars (Pakistan) Limited", "0801", 280, 1.1, true},
    {"MTL", "Millat Tractors Limited", "0801", 600, 0.3, true},
    {"GHNI", "Ghandhara Industries Limited", "0801", 700, 0.9, true},
    {"PSMC", "Pak Suzuki Motor Company Limited", "0801", 900, 0.2, true},
    {"NML", "Nishat Mills Limited", "0829", 140, 1.5, true},
    {"ILP", "Interloop Limited", "0829", 70, 1.2, true},
    {"GATM", "Gul Ahmed Textile Mills Limited", "0829", 30, 1.8, true},
    {"PAEL", "Pak Elektron Limited", "0803", 40, 8.0, true},
    {"ASL", "Aisha Steel Mills Limited", "0808", 9, 6.0, true},
    {"ISL", "International Steels Limited", "0808", 100, 1.4, true},
    {"MUGHAL", "Mughal Iron & Steel Industries Limited", "0808", 80, 1.0, true},
    {"PIBTL", "Pakistan International Bulk Terminal Limited", "0833", 10, 16.0, true},
    {"PNSC", "Pakistan National Shipping Corporation", "0833", 350, 0.2, true},
    {"PKGS", "Packages Limited", "0822", 900, 0.05, true},
    {"TGL", "Tariq Glass Industries Limited", "0811", 150, 0.6, true},
    {"PAKT", "Pakistan Tobacco Company Limited", "0818", 1500, 0.02, false},
    {"JSCL", "Jahangir Siddiqui & Co. Ltd.", "0813", 30, 4.3, false},
    {"AICL", "Adamjee Insurance Company Limited", "0812", 60, 0.8, false},
    {"DCR", "Dolmen City REIT", "0836", 10, 1.5, true},
    {"MZNPETF", "Meezan Pakistan ETF", "0837", 20, 0.3, true},
    {"HBLTETF", "HBL Total Treasury Exchange Traded Fund", "0837", 108, 0.05, false},
    {"NBPGETF", "NBP Pakistan Growth Exchange Traded Fund", "0837", 18, 0.1, false},
    {"MIIETF", "Mahaana Islamic Index ETF", "0837", 14, 0.2, true},
    {"UBLPETF", "UBL Pakistan Enterprise ETF", "0837", 22, 0.05, false},
};

// Family, place and trade names that generated companies are called after; a few names carry
// several companies of different sectors, as business groups on the exchange do.
constexpr const char* kNamePrefixes[] = {
    "Al-Noor",  "Crescent",     "Dewan",        "Ibrahim",    "Kohinoor",
    "Sapphire", "Shams",        "Taj",          "Mehran",     "Hala",
    "Reliance", "Bannu",        "Premier",      "Sitara",     "Ravi",
    "Quetta",   "Dawood",       "Gadoon",       "Shadab",     "Kashmir",
    "Jubilee",  "Frontier",     "Service",      "Sind",       "Punjab",
    "Chenab",   "Fateh",        "Zahur",        "Baba Farid", "Mirpur",
    "Khyber",   "Saritow",      "Indus Valley", "Nimir",      "Bolan",
    "Hira",     "Tandlianwala", "Orient",       "Safe",       "Murree",
    "Shifa",    "Thal",         "Noon",         "Elahi",      "Faran",
    "Haseeb",   "Ittefaq",      "Amtex",        "Bawany",     "Chakwal",
    "Dadabhoy", "Ellcot",       "Fazal",        "Gulistan",   "Habib-ADM",
    "Imperial", "Jauharabad",   "Kakakhel",     "Landmark",   "Mahmood",
    "Nagina",   "Olympia",      "Paramount",    "Qadri",      "Rupali",
    "Salfi",    "Tariq",        "Usman",        "Wazir",      "Yousuf",
    "Zeal",     "Anwar",        "Blessed",      "Colony",     "Din",
    "Ejaz",     "Feroze",       "Ghani",        "Hamid",      "Idrees",
    "Janana",   "Karam",        "Latif",        "Masood",     "Nishat Chunian",
    "Pioneer",  "Quality",      "Rasheed",      "Shahtaj",    "Tata",
    "United",   "Vision",       "Waqas",        "Zephyr",     "Apex",
    "Bela",     "Citi",         "Delta",        "Emco",       "First Capital",
    "Globe",    "Hussain",      "Island",       "Javedan",    "Kohat",
    "Lahore",   "Mari Gold",    "National",     "Omega",      "Pak Datacom",
    "Regal",    "Saif",         "Trust",        "Unicap",     "Wah",
    "Zil",
};

// The generated symbol: a stem of the name (its initials when it has several words, else its
// first two to four letters) and the initials of the sector's words ("Sugar Mills" gives SM).
std::string symbol_stem(std::string_view prefix, std::string_view suffix, std::uint64_t k) {
    // Example: "Al-Noor" with "Sugar Mills Limited" gives initials AN and tail SM, so the symbol
    // is ANS or ANSM. The hyphen starts a new word just as a space does. The result depends on its
    // arguments alone and may already be taken; the constructor resolves that.
    std::string initials, first;
    bool word_start = true;
    for (char c : prefix) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (word_start)
                initials += u;
            // Collects letters of the first word only, since a second initial ends the condition.
            // They are used when the name has a single word.
            if (initials.size() == 1)
                first += u;
            word_start = false;
        } else {
            word_start = true;
        }
    }
    std::string tail;
    word_start = true;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i];
        // Comparing seven characters skips "Limited" and "Company", which would add the same
        // letters to many symbols. "Insurance Company Limited" therefore leaves just I.
        if (word_start && std::isupper(static_cast<unsigned char>(c)) &&
            suffix.substr(i, 7) != "Limited" && suffix.substr(i, 7) != "Company")
            tail += c;
        word_start = c == ' ';
    }
    // Takes two to four letters, so "Crescent" becomes CR, CRE or CRES. substr stops at the end of
    // a shorter name: "Din" gives at most DIN.
    const std::string stem = initials.size() > 1 ? initials : first.substr(0, 2 + mix(k) % 3);
    return stem + tail.substr(0, 1 + mix(k ^ 1) % 2);
}

constexpr const char* kDebtIssuers[][2] = {
    {"HBL", "Habib Bank"},     {"UBL", "United Bank"},     {"BAFL", "Bank Alfalah"},
    {"BAHL", "Bank Al-Habib"}, {"AKBL", "Askari Bank"},    {"JSBL", "JS Bank"},
    {"SNBL", "Soneri Bank"},   {"BOP", "Bank of Punjab"},  {"KEL", "K-Electric"},
    {"MEBL", "Meezan Bank"},   {"DCL", "Dawood Hercules"}, {"HUBC", "Hub Power"},
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Draws the shape of a series from the seed and name alone, so its parameters do not depend on
// where the listing stands or how many there are. Callers may adjust single fields afterwards, as
// the constructor does for debt and indices.
SeriesModel model_for(std::uint64_t seed, std::string_view name, double base, double million) {
    const std::uint64_t k = key(seed, name_key(name));
    SeriesModel m;
    m.key = k;
    m.base = base;
    // Wave sizes and noise are in log terms and periods in calendar days. A wave1 of 0.32 moves
    // the price between about 0.73 and 1.38 times base, since raw_close applies exp to it.
    m.wave1 = uniform(key(k, 1), 0.10, 0.32);
    m.period1 = uniform(key(k, 2), 250, 900);
    m.phase1 = uniform(key(k, 3), 0, 2 * std::numbers::pi);
    m.wave2 = uniform(key(k, 4), 0.02, 0.07);
    m.period2 = uniform(key(k, 5), 30, 120);
    m.phase2 = uniform(key(k, 6), 0, 2 * std::numbers::pi);
    m.noise = uniform(key(k, 7), 0.008, 0.018);
    m.daily_volume = million * 1e6;
    return m;
}

// The close a series would have on a day, before the session-specific cap of near-high stocks.
double raw_close(const SeriesModel& m, Day day) {
    // The noise belongs to the day and does not build up from earlier days, which is what lets a
    // close be computed without walking the history. Stream 1 under this key and day is used here;
    // _bar uses 2 to 5, so new draws need other numbers.
    const double t = static_cast<double>(day.time_since_epoch().count());
    const double swing = m.wave1 * std::sin(2 * std::numbers::pi * t / m.period1 + m.phase1) +
                         m.wave2 * std::sin(2 * std::numbers::pi * t / m.period2 + m.phase2);
    return m.base *
           std::exp(swing + m.noise * normal(key(m.key, static_cast<std::uint64_t>(t), 1)));
}

struct IndexDef {
    const char* name;
    double base;
    double million;
};
// These names must match the second argument of the join calls in the constructor. An index that
// no call names gets no members and stays at its LDCP. The volume figure shapes past bars only;
// live volume is summed from members.
constexpr IndexDef kIndexDefs[] = {
    {"KSE100", 160000, 280}, {"ALLSHR", 100000, 700},   {"KSE30", 50000, 130},
    {"KMI30", 240000, 110},  {"KMIALLSHR", 65000, 380}, {"BKTI", 45000, 50},
    {"OGTI", 35000, 12},
};

}  // namespace

double Quote::change() const {
    return round2(current - ldcp);
}
double Quote::percent() const {
    // Works from the rounded change, so both figures agree on screen: LDCP 250 and current 255
    // give 5.00 and 2%. A zero LDCP returns 0 to avoid the division.
    return ldcp > 0 ? change() / ldcp * 100.0 : 0.0;
}

// ---- calendar ------------------------------------------------------------------------------

bool SimMarket::is_trading_day(Day day) {
    // Only weekends are closed; a public holiday on a weekday counts as a trading day.
    const weekday w{day};
    return w != Saturday && w != Sunday;
}

Day SimMarket::previous_trading_day(Day day) {
    // Steps back before testing, so the given day itself is not returned: Monday leads to Friday.
    do
        day -= days{1};
    while (!is_trading_day(day));
    return day;
}

Day SimMarket::session_day_for(system_clock::time_point now) {
    // The shift must come before the floor to get the local date: 20:00 UTC on Sunday is 01:00 on
    // Monday in Pakistan, so Monday is the session. On a weekend the loop goes back to Friday.
    Day day = floor<days>(now + hours{5});  // Pakistan keeps UTC+5 all year
    while (!is_trading_day(day))
        day -= days{1};
    return day;
}

// ---- construction --------------------------------------------------------------------------

SimMarket::SimMarket(std::uint64_t seed, int symbol_count, system_clock::time_point now)
    : SimMarket(seed, symbol_count, session_day_for(now)) {}

SimMarket::SimMarket(std::uint64_t seed, int symbol_count, Day session_day)
    : _seed(seed), _session_day(session_day) {
    // The maximum is taken before the cast, since a negative count would turn into a huge unsigned
    // one. At least one listing exists afterwards.
    const std::size_t wanted = static_cast<std::size_t>(std::max(1, symbol_count));
    std::set<std::string> taken;
    std::vector<bool> shariah;  // parallel to _listings, for the KMI indices

    for (const Known& k : kKnown) {
        if (_listings.size() == wanted)
            break;
        Listing l;
        l.symbol = k.symbol;
        l.name = k.name;
        l.sector_code = k.sector;
        l.sector_name = sector(k.sector).name;
        l.is_etf = l.sector_code == "0837";
        l.model = model_for(seed, l.symbol, k.price, k.million_shares);
        taken.insert(l.symbol);
        shariah.push_back(k.shariah);
        _listings.push_back(std::move(l));
    }

    // Fill up with generated companies and, about one in eleven, debt instruments.
    for (std::uint64_t n = 0; _listings.size() < wanted; ++n) {
        // n grows even when a draw is thrown away, so the next try gets fresh values and the loop
        // can finish. With the same seed, a larger count gives the same symbols first and adds
        // more after them.
        const std::uint64_t k = key(seed, 0xC0FFEE, n);
        Listing l;
        if (unit(key(k, 1)) < 0.09) {
            l.is_debt = true;
            l.sector_code = kDebtSector.code;
            l.sector_name = kDebtSector.name;
            const int kind = static_cast<int>(mix(key(k, 2)) % 3);
            // Days stop at 28 so that the date exists in all months, February included.
            const int dd = 1 + static_cast<int>(mix(key(k, 3)) % 28);
            const int mm = 1 + static_cast<int>(mix(key(k, 4)) % 12);
            const int yy =
                26 + static_cast<int>(mix(key(k, 5)) % (kind == 2 ? 2 : 10));  // bills are short
            char date[16], mat[24];
            std::snprintf(date, sizeof date, "%02d%02d%02d", dd, mm, yy);
            std::snprintf(mat, sizeof mat, "%02d-%s-%02d", dd, kMonths[mm - 1], yy);
            if (kind == 0) {
                // Issue 3 of the first issuer becomes HBLTFC3, "Habib Bank(TFC3)", or HBLSC3,
                // "Habib Bank(Sukuk3)". The 12 issuers, 12 issue numbers and two forms give 288
                // symbols, so repeats are likely in a large market.
                const auto& issuer = kDebtIssuers[mix(key(k, 6)) % std::size(kDebtIssuers)];
                const int issue = 1 + static_cast<int>(mix(key(k, 7)) % 12);
                const bool sukuk = unit(key(k, 8)) < 0.4;
                l.symbol = std::string(issuer[0]) + (sukuk ? "SC" : "TFC") + std::to_string(issue);
                l.name = std::string(issuer[1]) + (sukuk ? "(Sukuk" : "(TFC") +
                         std::to_string(issue) + ")";
            } else if (kind == 1) {
                const int years = 1 + static_cast<int>(mix(key(k, 9)) % 10);
                // Years are padded to two digits: 5 years maturing on 07-Mar-29 gives
                // P05GIS070329. A 3-month bill with that date would be P03TB070329.
                l.symbol =
                    "P" + std::string(years < 10 ? "0" : "") + std::to_string(years) + "GIS" + date;
                l.name = std::to_string(years) + " Yr GoP Ijara Sukuk Mat-" + mat;
            } else {
                const int months = (mix(key(k, 10)) % 2) ? 3 : 6;
                l.symbol = "P0" + std::to_string(months) + "TB" + date;
                l.name = std::to_string(months) + "-Month Treasury Bills Mat. Date " + mat;
            }
            // A repeated instrument is dropped, not renamed, because its symbol spells out its
            // terms. Leaving before both push_back calls keeps shariah parallel to _listings.
            if (!taken.insert(l.symbol).second)
                continue;
            l.model = model_for(seed, l.symbol, uniform(key(k, 11), 96, 104),
                                uniform(key(k, 12), 0.001, 0.05));
            // Overrides the equity-sized values from model_for. The two waves together now move
            // the price about 5% either way, against as much as 0.39 in log terms for a company.
            l.model.wave1 = 0.04;  // bonds and bills stay near par
            l.model.wave2 = 0.01;
            l.model.noise = 0.002;
            l.traded = unit(key(k, 13)) < 0.3;
        } else {
            const Sector& s = kSectors[mix(key(k, 14)) % (kSectors.size() - 2)];  // no REIT/ETF
            const std::string prefix = kNamePrefixes[mix(key(k, 15)) % std::size(kNamePrefixes)];
            l.symbol = symbol_stem(prefix, s.suffix, key(k, 22));
            // Tries the plain stem first, then appends A to Z, then A1, B1 and onwards until the
            // symbol is free. The key stays the same, so the stem does not change between tries.
            for (int extra = 0; taken.count(l.symbol); ++extra)
                l.symbol = symbol_stem(prefix, s.suffix, key(k, 22)) +
                           static_cast<char>('A' + extra % 26) +
                           (extra >= 26 ? std::to_string(extra / 26) : "");
            taken.insert(l.symbol);
            // Only the symbol is made unique; two companies may carry the same name.
            l.name = prefix + " " + s.suffix;
            l.sector_code = s.code;
            l.sector_name = s.name;
            l.is_gem = unit(key(k, 16)) < 0.03;
            // Drawing evenly on the log scale makes cheap shares as common as dear ones: half fall
            // below about 42, the geometric middle of 3 and 600. About 3% are then raised tenfold,
            // to at most 6000.
            double price = std::exp(uniform(key(k, 17), std::log(3.0), std::log(600.0)));
            if (unit(key(k, 18)) < 0.03)
                price *= 10;
            // The median is e^12, about 163,000 shares, scaled inversely with price: a price of 60
            // halves it, 5 or less multiplies it by 6, and 150 or more cuts it to a fifth. The
            // division by 1e6 is undone in model_for, which expects millions.
            const double million = std::exp(12.0 + 1.4 * normal(key(k, 19))) *
                                   std::clamp(30.0 / price, 0.2, 6.0) / 1e6;
            l.model = model_for(seed, l.symbol, price, million);
            l.traded = unit(key(k, 20)) > 0.03;
        }
        shariah.push_back(!l.is_debt && unit(key(k, 21)) < 0.55);
        _listings.push_back(std::move(l));
    }

    // Index membership: the first hundred equities (the well-known names first) make the
    // KSE-100, the first thirty the KSE-30.
    _indices.reserve(std::size(kIndexDefs));
    for (const IndexDef& d : kIndexDefs)
        _indices.push_back({d.name, model_for(seed, d.name, d.base, d.million), {}, {}});
    // Indices move less than single stocks, so wave1 shrinks to 0.19 at most and the noise sits
    // below the 0.008 minimum that model_for draws.
    for (auto& idx : _indices) {
        idx.model.wave1 *= 0.6;
        idx.model.noise = 0.007;
    }
    int equity_rank = 0, shariah_rank = 0;
    for (std::size_t i = 0; i < _listings.size(); ++i) {
        Listing& l = _listings[i];
        // Debt, ETFs and REITs join no index and take no rank. They also miss the tags and the
        // near-high draw further down in this loop.
        if (l.is_debt || l.is_etf || l.sector_code == "0836")
            continue;
        std::vector<std::string> in;
        // Takes two spellings because the text shown for a listing can differ from the index name,
        // as with BKTi and BKTI. Members are stored as positions in _listings, so listings must
        // not be added, removed or reordered after this.
        auto join = [&](std::string_view listed_name, std::string_view index_name) {
            in.emplace_back(listed_name);
            for (auto& idx : _indices)
                if (idx.name == index_name)
                    idx.members.push_back(i);
        };
        if (equity_rank < 100)
            join("KSE100", "KSE100");
        join("ALLSHR", "ALLSHR");
        if (equity_rank < 30)
            join("KSE30", "KSE30");
        // Counts compliant equities separately, so KMI30 can reach past the first thirty equities.
        if (shariah[i] && shariah_rank < 30)
            join("KMI30", "KMI30");
        if (l.sector_code == "0807")
            join("BKTi", "BKTI");
        if (l.sector_code == "0820")
            join("OGTi", "OGTI");
        if (shariah[i])
            join("KMIALLSHR", "KMIALLSHR");
        for (std::size_t j = 0; j < in.size(); ++j)
            l.listed_in += (j ? "," : "") + in[j];
        // Ranks rise after the joins, so the tests above see ranks from 0 and "< 100" admits
        // exactly a hundred.
        ++equity_rank;
        shariah_rank += shariah[i] ? 1 : 0;

        // The extra constant separates these draws from those of model_for, which start from the
        // same seed and name.
        const std::uint64_t k = key(seed, name_key(l.symbol), 0x7A65);
        // Fixed tags give a listing with two tags whatever the seed, as the random branch adds at
        // most one.
        if (l.symbol == "COLG")
            l.tags = {"XD", "XB"};
        else if (unit(key(k, 1)) < 0.04) {
            static constexpr const char* kTags[] = {"XD", "XB", "XR", "DEF"};
            l.tags.push_back(kTags[mix(key(k, 2)) % 4]);
        }
        l.near_high = l.traded && unit(key(k, 3)) < 0.035;
    }
    // Tops the near-high stocks up towards three, stepping by 7 to spread them over the catalogue.
    // A small catalogue can still end with fewer: with five listings only position 0 is looked at.
    if (std::count_if(_listings.begin(), _listings.end(),
                      [](const Listing& l) { return l.near_high; }) < 3)
        for (std::size_t i = 0, marked = 0; i < _listings.size() && marked < 3; i += 7)
            if (!_listings[i].is_debt && _listings[i].traded && !_listings[i].near_high) {
                _listings[i].near_high = true;
                ++marked;
            }

    // Near-high stocks: their 52-week high H sits between 1.5% below and 3% above the
    // session's raw LDCP; history in the 52-week window never trades above H and touches it once.
    const Day previous = previous_trading_day(_session_day);
    // Must be filled after the flags are final and before the quotes open, because _bar reads the
    // caps when it computes LDCP.
    _caps.assign(_listings.size(), 0.0);
    for (std::size_t i = 0; i < _listings.size(); ++i)
        if (_listings[i].near_high) {
            const std::uint64_t k =
                key(_listings[i].model.key, _session_day.time_since_epoch().count(), 0xCA9);
            // With a raw close of 200 the cap lies between 197 and 206. At 197 the LDCP itself is
            // held down to 197, so the stock opens near its high; at 206 it has room left. The
            // session day is in the key, so another session draws another cap.
            _caps[i] = round2(raw_close(_listings[i].model, previous) * uniform(k, 0.985, 1.03));
        }

    // The session opens: LDCP from yesterday's bar, a small opening gap, a mid-morning volume.
    _quotes.resize(_listings.size());
    _motion.resize(_listings.size());
    for (std::size_t i = 0; i < _listings.size(); ++i) {
        const Listing& l = _listings[i];
        const std::uint64_t k = key(l.model.key, _session_day.time_since_epoch().count(), 0x5E55);
        Quote& q = _quotes[i];
        // Goes through _bar and not raw_close, so LDCP equals the close that daily_bars reports
        // for the previous day, cap and rounding included.
        q.ldcp = _bar(&l, l.model, previous).close;
        Motion& m = _motion[i];
        if (l.traded) {
            const double scale = l.is_debt ? 0.1 : 1.0;
            // The gap is typically about 0.5%, a tenth of that for debt. The floor of 0.01 keeps
            // the price above zero, which the logarithm in advance needs.
            q.open = std::max(0.01, round2(q.ldcp * std::exp(scale * 0.005 * normal(key(k, 1)))));
            m.drift = scale * std::clamp(0.013 * normal(key(k, 2)), -0.05, 0.05);
            m.sigma = scale * uniform(key(k, 3), 0.0012, 0.0035);
            // Mean shares per step: a daily volume of 4.5 million gives 1000, then varied by half
            // either way for each stock.
            m.rate = l.model.daily_volume / 4500.0 * uniform(key(k, 4), 0.5, 1.5);
            q.volume = round_lot(l.model.daily_volume * uniform(key(k, 5), 0.15, 0.5));
        } else {
            // An untraded listing opens at LDCP and advance skips it, so its change stays zero for
            // the session.
            q.open = q.ldcp;
        }
        // High and low have to start at the opening price, since advance only widens them.
        q.current = q.high = q.low = q.open;
    }
    // Runs after the stock loop because _update_index reads the members' quotes. The null listing
    // tells _bar to apply no cap and no lot rounding.
    for (auto& idx : _indices) {
        idx.quote.ldcp = _bar(nullptr, idx.model, previous).close;
        _update_index(idx);
        idx.quote.open = idx.quote.high = idx.quote.low = idx.quote.current;
    }
}

// ---- the live session ----------------------------------------------------------------------

void SimMarket::advance(int steps) {
    // The step number is part of the hash key, so ten calls with 1 end in the same state as one
    // call with 10. Zero or negative steps do nothing.
    const std::uint64_t day = static_cast<std::uint64_t>(_session_day.time_since_epoch().count());
    for (int s = 0; s < steps; ++s) {
        ++_step;
        const double ramp = std::min(1.0, _step / 240.0);  // the day's drift builds over ~20 min
        for (std::size_t i = 0; i < _listings.size(); ++i) {
            if (!_listings[i].traded)
                continue;
            Quote& q = _quotes[i];
            Motion& m = _motion[i];
            const std::uint64_t k =
                key(_listings[i].model.key, day, static_cast<std::uint64_t>(_step));
            // A random walk pulled back towards zero: 1.5% of the offset fades at each step, so
            // its spread levels off near 5.8 times sigma, about 2% for the liveliest stocks.
            m.wobble = 0.985 * m.wobble + m.sigma * normal(k);
            // The whole move is rebuilt from LDCP at each step, so rounding of earlier prices does
            // not pile up. With LDCP 100, open 101, drift 0.02, half the ramp and no wobble, the
            // price is 101 * e^0.01 = 102.02. The clamp keeps it between about -7.2% and +7.8% of
            // LDCP.
            const double move =
                std::clamp(std::log(q.open / q.ldcp) + m.drift * ramp + m.wobble, -0.075, 0.075);
            q.current = std::max(0.01, round2(q.ldcp * std::exp(move)));
            q.high = std::max(q.high, q.current);
            q.low = std::min(q.low, q.current);
            // Multiplies the rate by 0.2 to 1.8, and by eight more in about 1.5% of steps to make
            // bursts. At rate 1000, u = 0.5 trades 1000 shares, while u = 0.99 gives 14,272,
            // rounded to 14,500.
            const double u = unit(key(k, 1));
            q.volume += round_lot(m.rate * (0.2 + 1.6 * u) * (u > 0.985 ? 8.0 : 1.0));
        }
        // Follows the stock loop so that indices see one consistent step, and runs at each step so
        // that their highs and lows miss no move.
        for (auto& idx : _indices)
            _update_index(idx);
    }
}

void SimMarket::_update_index(IndexState& idx) const {
    // Averages log returns with equal weight, whatever a member's price or size. One member up 10%
    // and one down 10% give a mean of -0.005, taking an index at 10,000 to 9949.87. Volume is the
    // members' total so far and replaces the old value.
    double sum = 0;
    std::int64_t volume = 0;
    for (std::size_t i : idx.members) {
        sum += std::log(_quotes[i].current / _quotes[i].ldcp);
        volume += _quotes[i].volume;
    }
    // An index without members gets a mean of 0 and stays at its LDCP instead of dividing by zero.
    const double mean = idx.members.empty() ? 0.0 : sum / static_cast<double>(idx.members.size());
    Quote& q = idx.quote;
    q.current = round2(q.ldcp * std::exp(mean));
    q.high = std::max(q.high, q.current);
    // A low of 0 means not set yet; taking the minimum with it would hold the low at 0 for good.
    q.low = q.low > 0 ? std::min(q.low, q.current) : q.current;
    q.volume = volume;
}

// ---- history -------------------------------------------------------------------------------

DailyBar SimMarket::_bar(const Listing* listing, const SeriesModel& m, Day day) const {
    const std::uint64_t t = static_cast<std::uint64_t>(day.time_since_epoch().count());
    const double close = raw_close(m, day);
    // Starts from the previous trading day's raw close, with about a third of the usual noise, so
    // consecutive bars join up with small gaps.
    const double open = raw_close(m, previous_trading_day(day)) *
                        std::exp(0.35 * m.noise * normal(key(m.key, t, 2)));
    DailyBar b{day};
    b.open = round2(open);
    b.close = round2(close);
    // The absolute value keeps the high at or above both open and close; the negated one below
    // does the same for the low.
    b.high = round2(std::max(open, close) *
                    std::exp(std::abs(0.6 * m.noise * normal(key(m.key, t, 3)))));
    b.low = round2(std::min(open, close) *
                   std::exp(-std::abs(0.6 * m.noise * normal(key(m.key, t, 4)))));
    const double cap = listing ? _cap(*listing) : 0.0;
    // Covers the 365 days before the session and not the session day, the same window that
    // week52_range scans. Older bars are left uncapped.
    if (cap > 0 && day < _session_day && day >= _session_day - days{365}) {
        b.open = std::min(b.open, cap);
        b.close = std::min(b.close, cap);
        b.high = std::min(b.high, cap);
        // Picks one day 8 to 57 days back, fixed for the series, and moves it off a weekend. It
        // stays well inside the window, so its high, set to the cap, becomes the 52-week high
        // exactly.
        Day touch = _session_day - days{8 + static_cast<int>(mix(m.key) % 50)};
        while (!is_trading_day(touch))
            touch -= days{1};
        if (day == touch)
            b.high = cap;
        // Lowering open and close to the cap can leave them under the old low: with cap 197, a low
        // of 198 and a close of 200, both must end at 197.
        b.low = std::min({b.low, b.open, b.close});
    }
    // Volume spreads around daily_volume on a log scale, so it stays positive and busy days stand
    // out more than quiet ones.
    const double shares = m.daily_volume * std::exp(0.45 * normal(key(m.key, t, 5)));
    b.volume = listing ? round_lot(shares) : static_cast<std::int64_t>(std::llround(shares));
    return b;
}

double SimMarket::_cap(const Listing& listing) const {
    if (!listing.near_high || _caps.empty())
        return 0.0;
    // Finds the position from the address, so the argument must be an element of _listings itself;
    // a copy would give a meaningless index.
    return _caps[static_cast<std::size_t>(&listing - _listings.data())];
}

std::optional<std::size_t> SimMarket::find(std::string_view symbol) const {
    for (std::size_t i = 0; i < _listings.size(); ++i)
        if (_listings[i].symbol == symbol)
            return i;
    return std::nullopt;
}

std::pair<double, double> SimMarket::week52_range(std::size_t i) const {
    // The index is not checked and must be below the number of listings. Each call recomputes
    // about 260 bars. The live session is left out, so the current price can lie outside the range
    // returned.
    const Listing& l = _listings[i];
    double low = 0, high = 0;
    for (Day d = _session_day - days{365}; d < _session_day; d += days{1}) {
        if (!is_trading_day(d))
            continue;
        const DailyBar b = _bar(&l, l.model, d);
        // Here too a low of 0 marks that no bar has been taken yet.
        low = low > 0 ? std::min(low, b.low) : b.low;
        high = std::max(high, b.high);
    }
    return {low, high};
}

std::vector<IndexQuote> SimMarket::indices() const {
    std::vector<IndexQuote> out;
    for (const auto& idx : _indices)
        out.push_back({idx.name, idx.quote});
    return out;
}

std::vector<DailyBar> SimMarket::daily_bars(std::string_view name, Day from, Day to) const {
    const Listing* listing = nullptr;
    const Quote* live = nullptr;
    const SeriesModel* model = nullptr;
    // Listings are searched before indices, so a listing would win a shared name. live and model
    // are set together, so a non-null model below means live can be used as well.
    if (auto i = find(name)) {
        listing = &_listings[*i];
        live = &_quotes[*i];
        model = &listing->model;
    } else {
        for (const auto& idx : _indices)
            if (idx.name == name) {
                live = &idx.quote;
                model = &idx.model;
            }
    }
    std::vector<DailyBar> out;
    if (!model)
        return out;
    // The end is cut at the session day, so no future bars appear, and a from date after to
    // returns nothing. Bars come out oldest first.
    for (Day d = from; d <= std::min(to, _session_day); d += days{1}) {
        if (!is_trading_day(d))
            continue;
        // The session day comes from the live quote, so this bar changes with advance, while
        // earlier days give the same values on repeated calls.
        if (d == _session_day)
            out.push_back({d, live->open, live->high, live->low, live->current, live->volume});
        else
            out.push_back(_bar(listing, *model, d));
    }
    return out;
}

}  // namespace portal_sim
