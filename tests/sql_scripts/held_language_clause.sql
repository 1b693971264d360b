/* SQL-92 Table Creation Script with KDB Extensions */
-- A creation script with the locale line of the older dialect.
DROP TABLE IF EXISTS "Department";
CREATE TABLE IF NOT EXISTS "Department"
(
   "Num" SMALLINT,
   "Name" CHARACTER(15),
   "Pieces" SMALLINT,
PRIMARY KEY ("Num") COMPRESS NONE
LANGUAGE "ANSI Standard" SORT "Default Order"
USER MAJOR VERSION 1
);
select Num from "Department";
