-- The tag upgrade as the data module holds it names neither TABLE nor a
-- type: it does not parse, and the statement after it does not run.
select InvNum from tag order by InvNum;
alter tag add LotNum;
select InvNum from tag order by InvNum;
