<?php
// A bench fixture, not a server to run: the seven endpoints of the protocol in plain PHP, as a
// school's own PHP site would serve them under nginx and PHP-FPM, answering as zachet-server
// does (the same JSON keys in the same order, the same statuses and texts), so that bench_server
// can set zachet-server's reads and writes against it. Each request opens the SQLite database
// whose file nginx passes in ZACHET_DB, as such a site opens its database on every request.

function database(): PDO {
    $db = new PDO('sqlite:' . $_SERVER['ZACHET_DB']);
    $db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
    // Seconds SQLite waits for another worker's write before it gives up.
    $db->setAttribute(PDO::ATTR_TIMEOUT, 10);
    return $db;
}

// Every answer carries its length: the bench reads answers by their Content-Length.
function answer(int $status, string $type, string $body): void {
    http_response_code($status);
    header('Content-Type: ' . $type . '; charset=utf-8');
    header('Content-Length: ' . strlen($body));
    echo $body;
}

function answer_text(int $status, string $message): void {
    answer($status, 'text/plain', $message . "\n");
}

function answer_rows(array $rows): void {
    answer(200, 'application/json', json_encode($rows, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES));
}

// The method the endpoint takes, or a 405 and false.
function method_is(string $method): bool {
    if ($_SERVER['REQUEST_METHOD'] === $method)
        return true;
    header('Allow: ' . $method);
    answer_text(405, 'method not allowed');
    return false;
}

// The form's values of the names given, in their order, or a 400 and null.
function form_fields(array $names): ?array {
    $values = [];
    foreach ($names as $name) {
        if (!isset($_POST[$name]) || !is_string($_POST[$name])) {
            answer_text(400, 'missing form field "' . $name . '"');
            return null;
        }
        $values[] = $_POST[$name];
    }
    return $values;
}

// A change's answer: "ok", or the refusal zachet-server gives.
function answer_change(bool $done, int $refusal = 0): void {
    if ($done)
        answer_text(200, 'ok');
    elseif ($refusal === 409)
        answer_text(409, 'a test with this tableName exists');
    else
        answer_text(404, 'no test with this tableName');
}
