#pragma once

class QString;
class Storage;

// Fills a database that holds no tests and no grades with a small Russian school's data;
// leaves any other database as it is. False and *error when storing fails.
bool fillDemoData(Storage& storage, QString* error);
