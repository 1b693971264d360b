-- A memo set to NULL keeps its chain of blocks for the record's next value;
-- a repair must leave that chain to the record, so that memos written after
-- it never share blocks with it. Then a verification finds nothing.
CREATE TABLE m (id INTEGER, t MEMO, PRIMARY KEY (id) BLOB BLOCK SIZE 64);
INSERT INTO m VALUES (1, REPEAT('a' FOR 500));
UPDATE m SET t = NULL WHERE id = 1;
REPAIR TABLE m;
INSERT INTO m VALUES (2, REPEAT('b' FOR 500));
UPDATE m SET t = REPEAT('c' FOR 500) WHERE id = 1;
SELECT id, t FROM m ORDER BY id;
REPAIR TABLE m;
VERIFY TABLE m;
SELECT id, t FROM m ORDER BY id;
