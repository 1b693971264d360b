-- The administration forms' own statements: the tailor amounts and taxes
-- rewritten, a price menu copied, the up-charge charts cleared, old clock
-- entries, tags and conveyor look-ups removed.

Update inv 
set tailodollar =tax1
where date>= '1999-01-01';
Update inv 
set tax1 = tailodollar* 0.0838
, tax2 = tailodollar* 0.0
where date>= '1999-01-01';
select Num, TailoDollar, Tax1, Tax2 from inv order by Num;

delete from pricel2;
INSERT INTO pricel2 
select * from pricel
where num = 13;
 UPDATE pricel2 
SET NUM = 40;
delete from pricel
where Num = 40;
INSERT INTO pricel 
select * from pricel2;
select Num, MenuPosition, Description from pricel order by Num;

UPDATE PRICEL
SET AddDay = -1
WHERE NUM > 25;
select Num, AddDay from pricel order by Num;

select * from pricet
where Num >49
order by num;

delete 
from attend
where attend.day <( current_date-60);
select Employee, "Day" from attend;

DELETE FROM tag as TG
WHERE tg.date < current_date-180;
select InvNum from tag;

delete from Convvw C
where
C.date < current_date-60
and Pat not in (select pat from inv);
select Pat from convvw order by Pat;

delete
from Conv
where 
date < (current_date-183)
and
InvNum not in (select num from inv);
select Num from conv order by Num;

delete from convvw 
where pat not in (select pat from inv);
select Pat from convvw order by Pat;
