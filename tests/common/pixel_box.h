// The box around the pixels of a picture that a test looks for.
#ifndef PIXEL_BOX_H
#define PIXEL_BOX_H

#include <QImage>
#include <QRect>

// The smallest rectangle holding every pixel (x, y) of `image` for which
// pick(x, y) holds; a null rectangle when there is none.
template <typename Pick>
QRect pixelBox(const QImage& image, const Pick& pick)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pick(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

#endif  // PIXEL_BOX_H
