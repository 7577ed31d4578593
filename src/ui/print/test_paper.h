#pragma once

#include "data.h"

#include <QList>

class QPagedPaintDevice;

// What a teacher prints of a test: how many variants, and which of the three papers.
struct TestPaperRequest {
    int variants = 1;
    bool sheets = true;       // the questions, for the pupils
    bool answerSheets = true; // the grid a pupil marks, checked by laying the key over it
    bool keys = true;         // the answers and the grades' thresholds, for the teacher

    bool operator==(const TestPaperRequest&) const = default;
};

enum class TestPaperPart { Sheet, AnswerSheet, Key };

// Where one paper of one variant is in the document, its pages from 1.
struct TestPaperPages {
    TestPaperPart part;
    int variant;
    int first;
    int last;
};

// Paints the papers on the device: each variant's sheet and answer sheet, then the keys of
// all variants, so that the teacher's pages come off the printer apart from the pupils'.
QList<TestPaperPages> paintTestPaper(QPagedPaintDevice& device, const Test& test,
                                     const QList<Question>& questions,
                                     const TestPaperRequest& request);
