#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The frames of the low-level protocol of clinical analysers (CLSI LIS1-A, ASTM E1381):
//
//   <STX> FN text <ETB or ETX> C1 C2 <CR> <LF>
//
// FN is the frame number '0'–'7', ETB ends an intermediate frame and ETX the last frame of
// a message, C1 C2 is the checksum: the sum of the bytes from FN through ETB/ETX modulo
// 256, as two upper-case hexadecimal digits.
namespace exam::Astm {

inline constexpr char Stx = 0x02;
inline constexpr char Etx = 0x03;
inline constexpr char Eot = 0x04;
inline constexpr char Enq = 0x05;
inline constexpr char Ack = 0x06;
inline constexpr char Lf = 0x0a;
inline constexpr char Cr = 0x0d;
inline constexpr char Nak = 0x15;
inline constexpr char Etb = 0x17;

// The most text one frame carries when this side sends.
inline constexpr int MaxFrameText = 240;

// The two checksum digits of the bytes from FN through ETB/ETX.
QByteArray checksum(QByteArrayView numberThroughTerminator);

// One whole frame, STX through LF.
QByteArray frame(int number, QByteArrayView text, bool last);

// The frames of one message: each record (they end in CR) in frames of its own, a record
// longer than MaxFrameText split over intermediate frames. Numbered from 1, modulo 8.
QList<QByteArray> frames(QByteArrayView records);

enum class FrameCheck {
    Ok,
    Malformed,   // too short, no ETB/ETX or CR where they belong, no frame number
    BadChecksum, // the checksum does not match the bytes
    BadText,     // the text holds a character the protocol does not allow in it
};

struct Frame
{
    int number = 0;
    QByteArray text;
    bool last = false;
};

// Checks the bytes of one frame after its STX up to (without) its LF.
FrameCheck parseFrame(QByteArrayView body, Frame *frame);

} // namespace exam::Astm
