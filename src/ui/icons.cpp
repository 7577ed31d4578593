#include "icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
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

// Draws the SVG through QSvgRenderer itself, so no icon-engine plugin is needed
// at run time. The drawing is parsed once and shared by every copy of the icon.
class SvgEngine final : public QIconEngine {
public:
    explicit SvgEngine(const QString& resource)
        : m_resource(resource)
        , m_renderer(std::make_shared<QSvgRenderer>(resource)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        m_renderer->render(painter, QRectF(rect));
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
    std::shared_ptr<QSvgRenderer> m_renderer;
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
