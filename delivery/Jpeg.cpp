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
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void onJpegMessage(j_common_ptr, int) {
    // Warnings are of no use to the user of a tray tool.
}

// Scan lines are handed to the encoder this many at a time.
constexpr int rowsPerCall = 16;

// Writes the compressed bytes straight into the result. libjpeg's own memory
// destination starts at 4 KiB and doubles with a copy each time, which more
// than doubles the time of a full-screen encoding; here the first buffer is
// sized from the picture (pages never written cost nothing) and the final
// copy is avoided. Growth failures are reported through libjpeg's error
// path, never as a C++ exception through its C frames.
struct ByteArrayDest {
    jpeg_destination_mgr manager;
    QByteArray* out;
};

void initDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<ByteArrayDest*>(cinfo->dest);
    dest->manager.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data());
    dest->manager.free_in_buffer = static_cast<size_t>(dest->out->size());
}

boolean growDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<ByteArrayDest*>(cinfo->dest);
    // libjpeg calls this only with the buffer full.
    const qsizetype used = dest->out->size();
    bool grown = true;
    try {
        dest->out->resize(used + std::max<qsizetype>(used, 65536));
    } catch (...) {
        grown = false;
    }
    if (!grown)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->manager.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data() + used);
    dest->manager.free_in_buffer = static_cast<size_t>(dest->out->size() - used);
    return TRUE;
}

void termDest(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<ByteArrayDest*>(cinfo->dest);
    dest->out->resize(dest->out->size() - static_cast<qsizetype>(dest->manager.free_in_buffer));
}

// Kept free of C++ objects with destructors: a longjmp out of libjpeg must
// not skip any. out must be allocated already; returns false on failure.
bool compress(const uchar* origin, qsizetype stride, int width, int height, QByteArray& out) {
    jpeg_compress_struct cinfo;
    JpegError error;
    ByteArrayDest dest;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.emit_message = onJpegMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.manager.init_destination = initDest;
    dest.manager.empty_output_buffer = growDest;
    dest.manager.term_destination = termDest;
    dest.out = &out;
    cinfo.dest = &dest.manager;

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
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

    JSAMPROW rows[rowsPerCall];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION first = cinfo.next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(rowsPerCall, cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(origin + static_cast<qsizetype>(first + i) * stride);
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

QByteArray encodeJpeg(const QImage& image, const QRect& region) {
    // The edges past the region are x + width and y + height: QRect's right()
    // and bottom() are the last pixel inside. QRect's own intersection would
    // turn a region of negative size round, which must stay empty instead.
    const qint64 left = std::max<qint64>(region.x(), 0);
    const qint64 top = std::max<qint64>(region.y(), 0);
    const qint64 right = std::min<qint64>(qint64(region.x()) + region.width(), image.width());
    const qint64 bottom = std::min<qint64>(qint64(region.y()) + region.height(), image.height());
    if (image.isNull() || right <= left || bottom <= top)
        return {};

    // Images of the editor are Format_RGB32 already; anything else (a test's
    // picture, a premultiplied one) is brought to it first.
    QImage converted;
    const QImage* source = &image;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        converted = image.convertToFormat(QImage::Format_RGB32);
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
    if (!compress(origin, source->bytesPerLine(), int(width), int(height), result))
        return {};
    return result;
}
