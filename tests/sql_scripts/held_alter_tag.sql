-- The tag upgrade as the data module holds it names neither TABLE nor a
-- type: it does not parse, and the statement after it does not run.
select count(*) as Tags from tag;
alter tag add LotNum;
select count(*) as Tags from tag;
