// The start-up bench's baseline: a bare Qt window that sends one GET to the address given and
// waits, as little as a Qt client can be before its first request.
#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWidget window;
    window.resize(420, 760);
    window.show();
    QNetworkAccessManager network;
    network.get(QNetworkRequest(QUrl(QString::fromLocal8Bit(argv[1]))));
    return app.exec();
}
