// The start-up bench's baseline: a bare Qt window that sends one GET to the address given and
// shows the grade rows of its answer as a list of labels, as little as a Qt client can be before
// its first card. At the first paint of a row's label it prints «first card painted at NS» (NS:
// nanoseconds of the real-time clock), as zachet does with ZACHET_FIRST_CARD_MARK.
#include <QApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class FirstPaint final : public QObject {
    Q_DISABLE_COPY_MOVE(FirstPaint)

public:
    FirstPaint() = default;
    ~FirstPaint() override = default;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("first card painted at %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QScrollArea window;
    window.setWidgetResizable(true);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    window.setWidget(list);
    window.resize(420, 760);
    window.show();
    FirstPaint watch;
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QString::fromLocal8Bit(argv[1]))));
    QObject::connect(reply, &QNetworkReply::finished, &window, [reply, rows, &watch] {
        const QJsonArray grades = QJsonDocument::fromJson(reply->readAll()).array();
        for (const QJsonValue& grade : grades) {
            const QJsonObject row = grade.toObject();
            auto* label =
                new QLabel(QStringList{row[u"user"].toString(), row[u"class"].toString(),
                                       row[u"testName"].toString(), row[u"grade"].toString()}
                               .join(u" · "));
            if (rows->isEmpty())
                label->installEventFilter(&watch);
            rows->addWidget(label);
        }
        rows->addStretch(1);
        reply->deleteLater();
    });
    return app.exec();
}
