-- A grouped result kept as a table, whose column is an expression over a
-- sum (the sum is a hidden column of the result), reads back as sound,
-- in the data folder and in memory alike.
CREATE TABLE i0 (num INTEGER, ddate DATE, conv VARCHAR(10), pcs FLOAT, PRIMARY KEY (num));
INSERT INTO i0 VALUES (1, '2026-12-01', 'A', 2.5);
INSERT INTO i0 VALUES (2, '2026-12-01', '', 1.5);
INSERT INTO i0 VALUES (3, '2026-12-02', '', 1.0);
SELECT ddate AS Prom, CAST(SUM(pcs) AS FLOAT) AS Totalpc, CAST(SUM(IF(conv > '' THEN pcs ELSE 0)) AS FLOAT) AS Done INTO "kept" FROM i0 GROUP BY ddate ORDER BY ddate;
SELECT * FROM "kept";
SELECT ddate AS Prom, CAST(SUM(pcs) AS FLOAT) AS Totalpc INTO "memory\m1" FROM i0 GROUP BY ddate ORDER BY ddate;
SELECT * FROM "memory\m1";
