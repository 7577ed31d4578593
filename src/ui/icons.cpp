#include "icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString resourceOf(Icon which) {
    switch (which) {
    case Icon::Bird:
        return u":/icons/bird.svg"_s;
    case Icon::Refresh:
        return u":/icons/abc.svg"_s;
    case Icon::Back:
        return u":/icons/back.svg"_s;
    case Icon::Plus:
        return u":/icons/plus.svg"_s;
    case Icon::Bin:
        return u":/icons/bin.svg"_s;
    case Icon::More:
        return u":/icons/more.svg"_s;
    }
    return {};
}

// Draws the SVG through Qt's SVG icon engine, which Qt Svg's own package brings and which loads
// Qt Svg when the first icon is drawn rather than with the client: the drawing is parsed once,
// when it is first drawn, and shared by every copy of the icon. A disabled icon is the same
// drawing, faded.
class SvgEngine final : public QIconEngine {
public:
    explicit SvgEngine(const QString& resource)
        : m_resource(resource) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        if (!m_drawing)
            m_drawing = std::make_shared<QIcon>(m_resource);
        m_drawing->paint(painter, rect, Qt::AlignCenter, QIcon::Normal);
    }

    // Drawn once for each size and mode: a list repaints every card's bin on each scroll step.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QString key = u"zachet-icon %1 %2x%3 %4"_s.arg(m_resource)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        pixmap = QPixmap(size);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(), size), mode, state);
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    QIconEngine* clone() const override { return new SvgEngine(*this); }

private:
    QString m_resource;
    std::shared_ptr<QIcon> m_drawing; // Qt's SVG engine, shared by the copies once made
};

} // namespace

static void loadIconResources() {
    // The drawings are linked in from a static library, whose resources must be named once.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(loaded);
}

QIcon icon(Icon which) {
    loadIconResources();
    return QIcon(new SvgEngine(resourceOf(which)));
}
