#pragma once
// Coordinate columns and CSV rows: each record of the input converted in its
// place, every byte other than the coordinates kept, and a record that is not
// converted kept in its place too (a comment line of columns, a CSV row with
// its coordinate fields empty) with the reason named for the messages.
//
// Positions are signed decimal degrees, latitude positive north, longitude
// positive east (negative west), in the order of the format.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/point_converter.hpp"
#include "engine/run_data.hpp"
#include "system/record_buffer.hpp"
#include "travok/travok.hpp"

namespace travok::columns {


enum class Layout : std::uint8_t { lonlat, latlon, csv };

// The largest number of decimals a converted number is written with (-d):
// beyond it a double has no digits left to show.
constexpr int MAX_DECIMALS = 17;
// A record longer than this is no row of coordinates: it ends the run rather
// than holding memory without bound (a quoted field that never ends).
constexpr std::size_t MAX_RECORD = 1 << 20;
// A number of more characters than this is refused: no coordinate needs them.
constexpr std::size_t MAX_NUMBER = 40;

// Where the coordinates of a CSV file are, from its header row.
struct CsvLayout {
    char separator = ',';
    std::size_t lat_field = 0, lon_field = 0;  // 0-based
    std::size_t fields = 0;                    // fields of the header
};

// What the command line asks of the header: a separator (0 to find it from
// the header) and the names of the coordinate columns (empty for the common
// names; a whole number that no column is named is the column's 1-based
// position). Returns the reason when the header does not give the
// coordinates, or names one of them twice.
std::optional<std::string> read_csv_header(std::string_view header, char separator, std::string_view lat_name,
                                           std::string_view lon_name, CsvLayout& layout);

// The names of a header row: without its line end and byte order mark.
std::string_view header_names(std::string_view header);

// The names of the columns that --shifts appends.
constexpr std::string_view SHIFT_COLUMNS[] = {"dlat_m", "dlon_m", "dlat_s", "dlon_s", "area"};
constexpr std::size_t SHIFT_COUNT = std::size(SHIFT_COLUMNS);

// The names --shifts appends to a header: those of SHIFT_COLUMNS, each that
// the header has already (any case) with the first "_2", "_3", ... that it
// has not, so that no column name is there twice.
std::array<std::string, SHIFT_COUNT> shift_names(std::string_view header, char separator);

struct Settings {
    Layout layout = Layout::lonlat;
    Direction direction = Direction::to_nad83;
    int decimals = 9;
    bool shifts = false;  // csv: the shift columns appended to every row
    std::array<std::string, SHIFT_COUNT> shift_names;  // csv with shifts: their names in the header
    // lonlat, latlon: the columns of the first and the second coordinate,
    // 0-based; any other column is kept in its place.
    std::size_t first_column = 0, second_column = 1;
    // The shifts of the converted points go to the run's statistics; without
    // them and without --shifts only the positions are computed.
    bool statistics = true;
    CsvLayout csv;
};

// A record not converted, for its message.
struct Note {
    std::uint64_t line = 0;  // 0-based line of its start, counted from the start of the text
    std::uint64_t row = 0;   // 0-based record in the text
    bool dropped = false;    // the point was read but not converted (out of bounds, not settled)
    std::string reason;
};

// One record as it was read, until its point is converted and it is written.
struct Parsed {
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    enum class Kind : std::uint8_t { kept, refused, point };
    std::size_t from = 0, to = 0;            // the record's bytes in the text
    std::uint64_t line = 0, row = 0;         // of its start, as in Note
    // Bytes of the record: columns, the first and the second number; CSV,
    // the latitude and the longitude fields (NONE when the row lacks one).
    std::size_t a0 = NONE, a1 = NONE, b0 = NONE, b1 = NONE;
    Kind kind = Kind::kept;
    bool lat_comma = false, lon_comma = false;  // CSV: decimal commas
    std::string reason;                        // refused: why
};

// The results of a run of whole records.
struct Converted {
    ByteBuffer out;                // the records as they go to the output
    std::vector<PointStatistics> points;  // with statistics: each converted point's fields, in order
    std::vector<Note> notes;       // the records not converted, in order
    std::uint64_t lines = 0;       // line ends in the text
    std::uint64_t rows = 0;        // records in the text
    std::uint64_t stations = 0;    // records that held a point to convert, or should have
    std::uint64_t filled = 0;      // records that are not blank
    std::uint64_t converted = 0;   // points converted

    void clear() {
        out.clear();
        points.clear();
        notes.clear();
        lines = rows = stations = filled = converted = 0;
    }
};

// One field of a CSV record.
struct Field {
    std::size_t from = 0, to = 0;  // bytes of the record
};

// What the records are read into before they are written: kept by each
// converting thread from one block to the next, so that a block costs no
// allocation once the first few have been converted.
struct Scratch {
    std::vector<Parsed> parsed;
    std::vector<double> lat, lon;          // the points, as arrays for the core
    std::vector<double> lat_out, lon_out;  // positions only: the converted positions
    std::vector<Outcome> outcomes;
    std::vector<Conversion> conversions;   // each point's result, in order
    std::vector<Field> fields;             // CSV: the fields of a row with quotes
};

// Converts the whole records of text (the last may lack its line end: it is
// then the last of the input) and appends the results to `into`.
void convert_records(std::string_view text, const Settings& settings, const PointConverter& converter,
                     Scratch& scratch, Converted& into);

// Where a CSV text stands between two of its bytes. A quote opens a quoted
// field only as the first byte of a field other than blanks; anywhere else
// it is an ordinary byte. Within quotes, a quote closes them unless another
// follows (a doubled quote is one quote of the text).
enum class Quoting : std::uint8_t {
    field_start,      // only blanks since the last separator or record end
    unquoted,         // within a field that is not quoted
    quoted,           // within quotes
    quote_in_quotes,  // just after a quote within quotes
};

// Where the first record of text ends (just after its line feed), or the
// size of text when it does not end in it. separator: that of the CSV rows,
// or 0 before it is known (a header), when ',', ';' and tab all separate.
std::size_t first_record_end(std::string_view text, Layout layout, char separator = ',');

// Where the last record that ends in text ends (just after its line feed), 0
// when none does: a CSV record ends at a line feed outside quotes. quoting
// holds the state at the start of text, and receives the state at its end.
std::size_t last_record_end(std::string_view text, Layout layout, char separator, Quoting& quoting);

}  // namespace travok::columns

namespace travok::columns {

// The header row as it goes to the output: as read, with the names of the
// shift columns before its line end when they are asked for.
void write_header(std::string_view header, const Settings& settings, ByteBuffer& out);

}  // namespace travok::columns
