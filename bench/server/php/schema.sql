-- The bench fixture's tables, made by bench_server before PHP-FPM starts.
PRAGMA journal_mode = WAL;
CREATE TABLE tests (
    id INTEGER PRIMARY KEY,
    table_name TEXT NOT NULL UNIQUE,
    test_name TEXT NOT NULL, author TEXT NOT NULL,
    score5 TEXT NOT NULL, score4 TEXT NOT NULL, score3 TEXT NOT NULL, score2 TEXT NOT NULL,
    class_number TEXT NOT NULL);
CREATE TABLE questions (
    id INTEGER PRIMARY KEY,
    test_id INTEGER NOT NULL REFERENCES tests(id) ON DELETE CASCADE,
    type TEXT NOT NULL, question TEXT NOT NULL, score TEXT NOT NULL, answers TEXT NOT NULL,
    correct_answer TEXT NOT NULL, comparable TEXT NOT NULL, comparable_to TEXT NOT NULL);
CREATE INDEX questions_by_test ON questions(test_id, id);
CREATE TABLE grades (
    id INTEGER PRIMARY KEY,
    user_name TEXT NOT NULL, class_number TEXT NOT NULL, test_name TEXT NOT NULL,
    grade TEXT NOT NULL);
