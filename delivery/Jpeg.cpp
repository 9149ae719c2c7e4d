#include "delivery/Jpeg.h"

#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg's default error handler ends the process; this one jumps back to
// the encoder so a failure becomes an empty result instead.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->Jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {
    // Warnings are of no use to the user of a tray tool.
}

// Scan lines are handed to the encoder this many at a time.
constexpr int RowsPerCall = 16;

// Writes the compressed bytes straight into the result. libjpeg's own memory
// destination starts at 4 KiB and doubles with a copy each time, which more
// than doubles the time of a full-screen encoding; here the first buffer is
// sized from the picture (pages never written cost nothing) and the final
// copy is avoided. Growth failures are reported through libjpeg's error
// path, never as a C++ exception through its C frames.
struct TByteArrayDest {
    jpeg_destination_mgr Manager;
    QByteArray* Out;
};

void InitDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TByteArrayDest*>(cinfo->dest);
    dest->Manager.next_output_byte = reinterpret_cast<JOCTET*>(dest->Out->data());
    dest->Manager.free_in_buffer = static_cast<size_t>(dest->Out->size());
}

boolean GrowDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TByteArrayDest*>(cinfo->dest);
    // libjpeg calls this only with the buffer full.
    const qsizetype used = dest->Out->size();
    bool grown = true;
    try {
        dest->Out->resize(used + std::max<qsizetype>(used, 65536));
    } catch (...) {
        grown = false;
    }
    if (!grown)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->Manager.next_output_byte = reinterpret_cast<JOCTET*>(dest->Out->data() + used);
    dest->Manager.free_in_buffer = static_cast<size_t>(dest->Out->size() - used);
    return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TByteArrayDest*>(cinfo->dest);
    dest->Out->resize(dest->Out->size() - static_cast<qsizetype>(dest->Manager.free_in_buffer));
}

// Kept free of C++ objects with destructors: a longjmp out of libjpeg must
// not skip any. Out must be allocated already; returns false on failure.
bool Compress(const uchar* Origin, qsizetype Stride, int Width, int Height, QByteArray& Out) {
    jpeg_compress_struct cinfo;
    TJpegError error;
    TByteArrayDest dest;
    cinfo.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = OnJpegError;
    error.Manager.emit_message = OnJpegMessage;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.Manager.init_destination = InitDest;
    dest.Manager.empty_output_buffer = GrowDest;
    dest.Manager.term_destination = TermDest;
    dest.Out = &Out;
    cinfo.dest = &dest.Manager;

    cinfo.image_width = static_cast<JDIMENSION>(Width);
    cinfo.image_height = static_cast<JDIMENSION>(Height);
    cinfo.input_components = 4;
    // Format_RGB32 keeps each pixel as one 32-bit 0xFFRRGGBB word, so the
    // byte order in memory follows the machine's; the encoder reads the scan
    // lines as they are, without a converted copy.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.in_color_space = JCS_EXT_BGRX;
#else
    cinfo.in_color_space = JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    JSAMPROW rows[RowsPerCall];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION first = cinfo.next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(RowsPerCall, cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(Origin + static_cast<qsizetype>(first + i) * Stride);
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

QByteArray EncodeJpeg(const QImage& Image, const QRect& Region) {
    // The edges past the region are x + width and y + height: QRect's right()
    // and bottom() are the last pixel inside. QRect's own intersection would
    // turn a region of negative size round, which must stay empty instead.
    const qint64 left = std::max<qint64>(Region.x(), 0);
    const qint64 top = std::max<qint64>(Region.y(), 0);
    const qint64 right = std::min<qint64>(qint64(Region.x()) + Region.width(), Image.width());
    const qint64 bottom = std::min<qint64>(qint64(Region.y()) + Region.height(), Image.height());
    if (Image.isNull() || right <= left || bottom <= top)
        return {};

    // Images of the editor are Format_RGB32 already; anything else (a test's
    // picture, a premultiplied one) is brought to it first.
    QImage converted;
    const QImage* source = &Image;
    if (Image.format() != QImage::Format_RGB32 && Image.format() != QImage::Format_ARGB32) {
        converted = Image.convertToFormat(QImage::Format_RGB32);
        source = &converted;
    }

    const uchar* origin = source->constBits() + top * source->bytesPerLine() + left * 4;
    // Quality 100 with the default 2x2 chroma sampling gives most screen
    // content less than a byte a pixel; busier pictures grow the buffer,
    // which for blocks this large the C library remaps rather than copies.
    const qsizetype width = right - left, height = bottom - top;
    QByteArray result;
    try {
        result.resize(std::min<qsizetype>(width * height + 4096, qsizetype(1) << 30));
    } catch (...) {
        return {};
    }
    if (!Compress(origin, source->bytesPerLine(), int(width), int(height), result))
        return {};
    return result;
}
