// examxlsread FILE: writes the cells of the first sheet of an old .xls workbook to its
// standard output as frames (xlsframes.h). The workstation runs it as a short-lived child
// process, so that a fault of the library on a damaged or crafted file stays in here.

#include "workstation/dictionaries/xlsframes.h"

#include <freexl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace exam;

// Writes the low bytes of value most significant first: 258 with 4 bytes gives 00 00 01 02.
void appendNumber(std::string *out, std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out->push_back(char((value >> shift) & 0xFF));
}

// Each frame is one kind byte, a four-byte payload length, then the payload, written straight to
// stdout.
void writeFrame(xlsframes::Kind kind, const std::string &payload)
{
    std::string frame(1, char(kind));
    appendNumber(&frame, payload.size(), 4);
    frame += payload;
    std::fwrite(frame.data(), 1, frame.size(), stdout);
}

// The library counts from 0 and the frames count from 1: its cell (0, 0) goes out as row 1 (four
// bytes) and column 1 (two bytes).
std::string cellHead(unsigned int row, unsigned short column)
{
    std::string head;
    appendNumber(&head, row + 1, 4);
    appendNumber(&head, column + 1u, 2);
    return head;
}

// The Failure frame carries the library's result code. The exit status is 1 once that frame is
// flushed, or 2 when stdout cannot be flushed.
int failed(int code)
{
    std::string payload;
    appendNumber(&payload, std::uint32_t(code), 4);
    writeFrame(xlsframes::Failure, payload);
    return std::fflush(stdout) == 0 ? 1 : 2;
}

int readSheet(const void *handle)
{
    // Sheet 0 is the first worksheet.
    int result = freexl_select_active_worksheet(handle, 0);
    if (result != FREEXL_OK)
        return failed(result);
    unsigned int rows = 0;
    unsigned short columns = 0;
    result = freexl_worksheet_dimensions(handle, &rows, &columns);
    if (result != FREEXL_OK)
        return failed(result);
    // Every position inside the sheet's dimensions is read, but empty cells and unhandled types
    // write no frame, so the stream holds only cells with content.
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            result = freexl_get_cell_value(handle, r, c, &cell);
            if (result != FREEXL_OK)
                return failed(result);
            std::string payload = cellHead(r, c);
            switch (cell.type) {
            case FREEXL_CELL_INT:
            case FREEXL_CELL_DOUBLE: {
                // Integers are widened to double, so every number travels as the eight-byte bit
                // pattern of a double.
                const double value = cell.type == FREEXL_CELL_INT ? double(cell.value.int_value)
                                                                  : cell.value.double_value;
                std::uint64_t bits = 0;
                std::memcpy(&bits, &value, sizeof bits);
                appendNumber(&payload, bits, 8);
                writeFrame(xlsframes::NumberCell, payload);
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                // Dates and times arrive as text and are sent as text cells. A null or empty text
                // writes nothing.
                if (cell.value.text_value && *cell.value.text_value) {
                    payload += cell.value.text_value;
                    writeFrame(xlsframes::TextCell, payload);
                }
                break;
            default:
                break;
            }
        }
    }
    // End is written only after every cell has gone out, and a flush failure still turns the
    // status into 2.
    writeFrame(xlsframes::End, {});
    return std::fflush(stdout) == 0 ? 0 : 2;
}

} // namespace

// Exit status 0 is a full read, 1 a library error reported in a frame, and 2 a wrong argument
// count or unflushable output.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: examxlsread FILE\n", stderr);
        return 2;
    }
    const void *handle = nullptr;
    const int opened = freexl_open(argv[1], &handle);
    // An open failure is reported as a Failure frame just like a read failure.
    const int status = opened == FREEXL_OK ? readSheet(handle) : failed(opened);
    // A file that failed to open may still have a handle to close.
    if (handle)
        freexl_close(handle);
    return status;
}
