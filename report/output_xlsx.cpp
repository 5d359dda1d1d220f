#include "report/output_xlsx.h"

#include "report/workbook_file.h"
#include "report/xlsx_library.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace standings {
namespace {

void Require(const XlsxLibrary& x, lxw_error error) {
    if (error != LXW_NO_ERROR) {
        throw OutputError(std::string("cannot make the workbook: ") + x.lxw_strerror(error));
    }
}

// How a sheet prints: on A4, one page wide, the header row and the rank and name columns
// (first to last, from 0) on every page, and the title in the page's header.
struct PageSetup {
    lxw_col_t rankColumn = 0;
    lxw_col_t nameColumn = 1;
    std::string title;
};

// A title in a page header, where "&" starts a code.
std::string HeaderText(std::string_view title) {
    std::string text;
    for (const char c : title) {
        text += c;
        if (c == '&') {
            text += '&';
        }
    }
    return text;
}

// One worksheet written row by row (the workbook keeps only the current row in memory), each
// column as wide as its longest cell.
class Sheet {
public:
    Sheet(const XlsxLibrary& x, lxw_workbook* book, const std::string& name, lxw_format* header,
          const std::vector<std::string_view>& columns, const PageSetup& page)
        : x_(x), sheet_(x.workbook_add_worksheet(book, name.c_str())) {
        if (sheet_ == nullptr) {
            throw OutputError("cannot make the worksheet \"" + name + "\"");
        }
        for (std::string_view c : columns) {
            Text(c, header);
        }
        x_.worksheet_freeze_panes(sheet_, 1, 0);
        constexpr std::uint8_t kA4 = 9;
        x_.worksheet_set_paper(sheet_, kA4);
        Require(x_, x_.worksheet_repeat_rows(sheet_, 0, 0));
        Require(x_, x_.worksheet_repeat_columns(sheet_, page.rankColumn, page.nameColumn));
        const std::string top = "&L" + HeaderText(page.title) + "&R&A";
        Require(x_, x_.worksheet_set_header(sheet_, top.c_str()));
        Require(x_, x_.worksheet_set_footer(sheet_, "&C&P / &N"));
        EndRow();
    }
    void Number(double value, std::string_view shown, lxw_format* format = nullptr) {
        Require(x_, x_.worksheet_write_number(sheet_, row_, column_, value, format));
        Fit(shown.size());
    }
    void Whole(std::uint64_t value) { Number(static_cast<double>(value), std::to_string(value)); }
    // Always a string, never a formula; a control character (damage in a name or title) is no
    // character XML can hold, and shows as "?" as it does in the other formats.
    void Text(std::string_view text, lxw_format* format = nullptr) {
        text_.assign(text);
        for (char& c : text_) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                c = '?';
            }
        }
        Require(x_, x_.worksheet_write_string(sheet_, row_, column_, text_.c_str(), format));
        Fit(DisplayWidth(text_));
    }
    void EndRow() {
        ++row_;
        column_ = 0;
    }
    // `rows`: the rows under the header.
    void Finish(std::size_t rows) {
        double total = 0;
        for (std::size_t c = 0; c < widths_.size(); ++c) {
            const double width = static_cast<double>(std::min<std::size_t>(widths_[c] + 2, 255));
            total += width;
            const auto column = static_cast<lxw_col_t>(c);
            Require(x_, x_.worksheet_set_column(sheet_, column, column, width, nullptr));
        }
        // One page wide, landscape where the columns need more than a portrait page holds at
        // a readable size; a sheet whose rows fit on a page at that size prints on one.
        const bool landscape = total > kPortraitWidth;
        if (landscape) {
            x_.worksheet_set_landscape(sheet_);
        } else {
            x_.worksheet_set_portrait(sheet_);
        }
        const std::size_t pageRows = landscape ? kLandscapeRows : kPortraitRows;
        x_.worksheet_fit_to_pages(sheet_, 1, rows + 1 <= pageRows ? 1 : 0);
    }

private:
    // What an A4 page holds at a readable scale, in character widths and rows of the default
    // height: 0.53 cm a row, about 0.2 cm a character, in the default margins.
    static constexpr double kPortraitWidth = 95;
    static constexpr std::size_t kPortraitRows = 50;
    static constexpr std::size_t kLandscapeRows = 34;

    void Fit(std::size_t width) {
        if (widths_.size() <= column_) {
            widths_.resize(column_ + 1);
        }
        widths_[column_] = std::max(widths_[column_], width);
        ++column_;
    }

    const XlsxLibrary& x_;
    lxw_worksheet* sheet_;
    lxw_row_t row_ = 0;
    lxw_col_t column_ = 0;
    std::vector<std::size_t> widths_;
    std::string text_;
};

// A number's text with a fixed count of decimals, as the cell's format shows it.
std::string Fixed(double value, int decimals) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return {text, end};
}

// "12 Title": the song's index keeps the names distinct. At most 31 characters, none of
// []:*?/\ and no apostrophe at either end, as spreadsheets require of a sheet's name.
std::string SheetName(int song, std::string_view title) {
    std::string name = std::to_string(song) + " ";
    std::size_t characters = name.size();
    for (std::size_t i = 0; i < title.size() && characters < LXW_SHEETNAME_MAX;) {
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(title, i, cp);
        const std::string_view character = title.substr(i, n);
        i += n;
        if (cp < 0x20 || cp == 0x7F ||
            std::string_view("[]:*?/\\").find(character) != std::string_view::npos) {
            continue;
        }
        name += character;
        ++characters;
    }
    while (name.back() == ' ' || name.back() == '\'') {
        name.pop_back();
    }
    return name;
}

void CheckRows(const Contest& contest, int board, const std::string& sheet) {
    const std::size_t rows = contest.RowCount(board);
    if (rows >= LXW_ROW_MAX) {
        throw OutputError("the sheet \"" + sheet + "\" would have " + std::to_string(rows) +
                          " rows, more than an xlsx sheet holds (" +
                          std::to_string(LXW_ROW_MAX - 1) + " under its header): use --format csv");
    }
}

} // namespace

void WriteXlsx(const Sink& sink, const Contest& contest, const OutputOptions& options,
               const Encoder& enc) {
    const XlsxLibrary x = LoadXlsxLibrary();
    // Every sheet is checked before anything is written: no row is left out of a workbook.
    CheckRows(contest, Contest::kOverall, "Standings");
    std::vector<std::string> names;
    for (int song : options.songs) {
        names.push_back(SheetName(song, enc.SongTitle(song)));
        CheckRows(contest, song, names.back());
    }
    WorkbookFile file;
    lxw_workbook_options bookOptions{};
    bookOptions.constant_memory = LXW_TRUE;
    bookOptions.tmpdir = file.TemporaryFolder();
    lxw_workbook* book = x.workbook_new_opt(file.Name(), &bookOptions);
    if (book == nullptr) {
        throw OutputError("cannot make the workbook");
    }
    try {
        lxw_format* header = x.workbook_add_format(book);
        x.format_set_bold(header);
        lxw_format* total = x.workbook_add_format(book);
        x.format_set_num_format(total, "0.0000");
        lxw_format* percent = x.workbook_add_format(book);
        x.format_set_num_format(percent, "0.00");

        // The column headers as the board has them, for the people who print the sheets (CSV
        // and JSON keep their English keys, for scripts).
        std::vector<std::string_view> columns = {
            "順位",    "名前",        "合計",  "1曲目",   "スコア1", "最大1",   "達成率1",
            "2曲目",   "スコア2",     "最大2", "達成率2", "3曲目",   "スコア3", "最大3",
            "達成率3", "ファイル:行", "警告",  "訂正",    "確認"};
        // A count and a flag rather than an optional: GCC 12 at -O2 takes the optional's value
        // for uninitialised where it is read in the rows' loop (-Wmaybe-uninitialized).
        const bool cut = options.stage.cut.has_value();
        const std::size_t advancing = cut ? AdvancingRows(contest, *options.stage.cut) : 0;
        if (cut) {
            columns.emplace_back("通過");
        }
        Sheet overall(x, book, "Standings", header, columns, {0, 1, options.stage.title});
        std::size_t position = 0;
        ForRows(contest, Contest::kOverall, enc, [&](const Row& r, std::string_view name) {
            const Entry& e = *r.entry;
            overall.Whole(r.rank);
            overall.Text(name);
            overall.Number(e.Total(), Fixed(e.Total(), 4), total);
            for (int k = 0; k < 3; ++k) {
                overall.Text(enc.Title(e, k));
                overall.Whole(e.Score(k));
                overall.Whole(e.Max(k));
                overall.Number(e.Percent(k), Fixed(e.Percent(k), 2), percent);
            }
            overall.Text(enc.Where(e.Where()));
            overall.Text(e.Warned() ? "yes" : "no");
            overall.Text(e.Corrected() ? "yes" : "no");
            overall.Text(e.Verified() ? "yes" : "no");
            if (cut) {
                overall.Text(position < advancing ? "yes" : "no");
            }
            ++position;
            overall.EndRow();
        });
        overall.Finish(contest.RowCount());

        for (std::size_t i = 0; i < options.songs.size(); ++i) {
            const int song = options.songs[i];
            Sheet board(x, book, names[i], header,
                        {"曲番号", "曲名", "順位", "名前", "達成率", "スコア", "最大", "何曲目",
                         "ファイル:行", "警告", "訂正", "確認"},
                        {2, 3, options.stage.title});
            ForRows(contest, song, enc, [&](const Row& r, std::string_view name) {
                const Entry& e = *r.entry;
                board.Whole(static_cast<std::uint64_t>(song));
                board.Text(enc.SongTitle(song));
                board.Whole(r.rank);
                board.Text(name);
                board.Number(e.Percent(r.slot), Fixed(e.Percent(r.slot), 2), percent);
                board.Whole(e.Score(r.slot));
                board.Whole(e.Max(r.slot));
                board.Whole(static_cast<std::uint64_t>(r.slot) + 1);
                board.Text(enc.Where(e.Where()));
                board.Text(e.Warned() ? "yes" : "no");
                board.Text(e.Corrected() ? "yes" : "no");
                board.Text(e.Verified() ? "yes" : "no");
                board.EndRow();
            });
            board.Finish(contest.RowCount(song));
        }
    } catch (...) {
        x.lxw_workbook_free(book);
        throw;
    }
    Require(x, x.workbook_close(book)); // frees the workbook, written or not
    file.CopyTo(sink);
}

void WriteWorkbook(const Contest& contest, const OutputOptions& options, const Sink& sink) {
    WriteXlsx(sink, contest, options, Encoder(contest, Encoding::Utf8));
}

} // namespace standings
