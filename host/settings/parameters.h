// The parameter table: every user-facing setting described once. The
// command line's flags and help, the checks on each value, the settings an
// image records and the command line it records, the summary's names, and the
// live preview's query, JSON and controls all come from it, so a new
// parameter is one row.
#ifndef KELMORA_RENDER_SETTINGS_PARAMETERS_H
#define KELMORA_RENDER_SETTINGS_PARAMETERS_H

#include "settings/settings.h"

#include <string>
#include <variant>
#include <vector>

namespace krender {

// The type of a parameter's value, which decides how its text is read.
enum class ValueKind {
    real,   // a float as strtof reads it ("inf" and "nan" too), maybe within bounds
    whole,  // a whole number within bounds
    text,   // any text (a file, a name, an address)
    vector, // X,Y,Z
    choice, // one of a list of words
    sweep,  // FROM:TO:COUNT
    toggle, // a flag without a value
};

// Where a parameter shows on the live preview's page.
enum class PageUse {
    none,
    shown,   // in the settings the page is told of (read only)
    control, // a control the page changes
};

// A word that stands for a whole number, and the flag that sets it alone
// (for clip_outside: "on" and --clip for 1, "off" and --no-clip for 0).
struct NamedValue {
    const char* word;
    int value;
    const char* flag;
    std::string help;
};

// Where a parameter's value lives in Settings, by the value's type.
struct ChoiceField {
    std::string (*get)(const Settings&);
    void (*set)(Settings&, const std::string& word);
};
using Field = std::variant<float& (*)(Settings&), int& (*)(Settings&), std::string& (*)(Settings&),
                           Vec3& (*)(Settings&), bool& (*)(Settings&), AmountSweep& (*)(Settings&),
                           ChoiceField>;

// The block of an image's recorded settings that always holds a parameter,
// in the table's order; the other recorded parameters follow rules of their
// own (only when given, or one of two spellings).
enum class RecordBlock {
    none,
    frame,  // the frame's size and samples
    camera, // where the camera stands and its optics
    lens,   // the lens's values beyond the amount
};

struct Parameter {
    ParamId id;
    // Its name in recorded settings, the page's query and its JSON.
    const char* name;
    const char* flag;
    const char* group; // of the help
    std::string help;
    ValueKind kind;
    Field field;
    const char* value_name = nullptr; // the help's name for the value
    double low = 0.0, high = 0.0;     // bounds of a whole number, or of a bounded real
    bool bounded = false;             // a real within low..high
    const char* choices = nullptr;    // a choice's words, "|" between them
    std::vector<NamedValue> words;    // words for whole numbers
    bool decides_pixels = false;      // recorded in images and their command line
    RecordBlock record_block = RecordBlock::none;
    bool keyable = false;      // takes keys over frames (VALUE@FRAME,...)
    bool shows_default = true; // in the help
    PageUse page = PageUse::none;
    double slider_low = 0.0, slider_high = 0.0; // the page slider's span
    const char* recorded_name = nullptr;        // when not `name`
    const char* recorded_value = nullptr;       // a toggle's recorded text
    // A check on text beyond its kind's: empty, or why the text is refused.
    std::string (*check)(const std::string& text) = nullptr;
    // More help, worked out only when the help is shown.
    std::string (*help_detail)() = nullptr;
};

const std::vector<Parameter>& parameters();
const Parameter& parameter(ParamId id);

// The flag that sets the parameter on the command line ("--amount").
const char* flag_of(ParamId id);

// The row a recorded setting or a page key names; null for none.
const Parameter* parameter_recorded_as(const std::string& name);
const Parameter* parameter_on_page(const std::string& key);

// The name an image records the parameter under.
std::string recorded_name(const Parameter& row);

// Reads `text` into the parameter's value in `settings`, with its checks,
// and marks it given. Throws UsageError("SUBJECT: why"), where subject is
// the flag or key the text came under; `settings` is then left as it was.
void assign_parameter(const Parameter& row, Settings& settings, const std::string& text,
                      const std::string& subject);

// The same, for a page's text: a word of the row's words is read as its value.
void assign_page_value(const Parameter& row, Settings& settings, const std::string& text);

// The value as text that reads back to the same bits: as recorded, as the
// command line takes it, and (with words, for page_text) as the page shows it.
std::string parameter_text(const Parameter& row, const Settings& settings);
std::string page_text(const Parameter& row, const Settings& settings);

// A real parameter's value.
float real_value(const Parameter& row, const Settings& settings);

// The settings of one frame of a shot: each keyed parameter's value at
// `frame`, as constant text reads it.
Settings settings_at_frame(const Settings& settings, int frame);

// The help's examples, a command a line.
std::string help_examples();

// The value checks alone, for a validator: empty, or why `text` is refused.
std::string value_problem(const Parameter& row, const std::string& text);

} // namespace krender

#endif
