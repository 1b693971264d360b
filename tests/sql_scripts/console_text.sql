-- The console shows what the engine keeps, converted once: accented texts
-- and names, their length in characters of the code page, midnight times,
-- dates a day inside the calendar's ends, and a comment left open at the end,
-- reported where it opens after the statements before it ran.
CREATE TABLE consoletext (id INTEGER, nombre VARCHAR(10), hora TIME, dia DATE);
INSERT INTO consoletext VALUES (1, 'ñandú', '00:00', '9999-12-31');
INSERT INTO consoletext VALUES (2, 'Peña', '12:30', '0001-01-01');
SELECT nombre, 'año' AS "año", LENGTH(nombre), UPPER(nombre), hora, dia + (2 * id - 3) FROM consoletext;
SELECT id FROM consoletext WHERE nombre = 'ñandú';
/* left open
